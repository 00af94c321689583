// The staff-roll run: every full screen of STAFFA.DAT ... STAFFE.PRG becomes a
// 352 x 224 bitmap at 24 bits per pixel.
#include "driver.h"
#include "run_context.h"

#include "fileio.h"
#include "image.h"
#include "native_format.h"
#include "prs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace veltharion {
namespace {

constexpr std::uint32_t file_buffer_size = staff_file_limit;

constexpr char mode_marker[8] = {'m', 'o', 'd', 'e', ' ', ' ', ' ', ' '};
// The marker and the 72 bytes after it come before the first stream.
constexpr std::uint32_t marker_block = 80;
// After a failed probe the .PRG pass looks again this much further on.
constexpr std::uint32_t probe_step = 32;

std::unique_ptr<std::uint8_t[]> take_block(std::uint32_t size) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

constexpr std::uint32_t round_up_4(std::uint32_t offset) {
    return (offset + 3u) & ~3u;
}

// Leading streams of a .DAT file: measured until the first position where
// none begins. A failure here is the normal end of the pass, not an error.
std::uint32_t count_leading_streams(const RunContext& ctx, const std::uint8_t* data,
                                    std::uint32_t n, std::uint32_t* cursor) {
    std::uint32_t k = 0;
    while (*cursor < n) {
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        if (check_prs(data + *cursor, data + n, &length, &size) != 0) {
            break;
        }
        ctx.observer.stream(*cursor, length, size, StreamUse::leading, nullptr);
        *cursor += length;
        ++k;
    }
    return k;
}

// A stream of a picture pass that check_prs accepted: a full screen becomes
// the next numbered picture (`format` gives the D or R name), any other size
// is passed over.
std::int32_t screen_or_not(const RunContext& ctx, const std::uint8_t* stream, std::uint32_t offset,
                           std::uint32_t length, std::uint32_t size, const char* format,
                           char letter, std::uint8_t* number) {
    if (size != screen_bytes) {
        ctx.observer.stream(offset, length, size, StreamUse::not_screen, nullptr);
        return 0;
    }
    ++*number;
    char name[16];
    std::snprintf(name, sizeof name, format, "STAFF", letter, *number);
    ctx.observer.stream(offset, length, size, StreamUse::screen, name);
    return extract_hc_screen(ctx, name, stream);
}

// Every stream after the word area must be valid; the screens are extracted.
std::int32_t dat_pictures(const RunContext& ctx, const char* name, const std::uint8_t* data,
                          std::uint32_t n, std::uint32_t cursor, char letter) {
    std::uint8_t number = 0;
    while (cursor < n) {
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        if (report_stream(ctx, check_prs(data + cursor, data + n, &length, &size), name, cursor) !=
            0) {
            return -1;
        }
        if (screen_or_not(ctx, data + cursor, cursor, length, size, "%s%c_D%d.BMP", letter,
                          &number) != 0) {
            return -1;
        }
        cursor += length;
    }
    return 0;
}

// The first "mode    " at a multiple of 4 whose 8 bytes lie inside the data.
bool find_marker(const std::uint8_t* data, std::uint32_t n, std::uint32_t* position) {
    for (std::uint32_t offset = 0; offset < n && n - offset >= sizeof mode_marker; offset += 4) {
        if (std::memcmp(data + offset, mode_marker, sizeof mode_marker) == 0) {
            *position = offset;
            return true;
        }
    }
    return false;
}

// Streams after the marker block may have other bytes between them: a
// position where none begins is passed over silently.
std::int32_t prg_pictures(const RunContext& ctx, const std::uint8_t* data, std::uint32_t n,
                          std::uint32_t cursor, char letter) {
    std::uint8_t number = 0;
    while (cursor < n) {
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        if (check_prs(data + cursor, data + n, &length, &size) != 0) {
            cursor += probe_step;
            continue;
        }
        if (screen_or_not(ctx, data + cursor, cursor, length, size, "%s%c_R%d.BMP", letter,
                          &number) != 0) {
            return -1;
        }
        cursor += length;
    }
    return 0;
}

// One loaded disc file, told to the observer; negative when it failed (reported).
std::int32_t load(const RunContext& ctx, const char* name, std::uint8_t* data) {
    const std::int32_t loaded = file_in(ctx.disc, ctx.messages, name, data, 1, file_buffer_size, 0);
    ctx.observer.file_loaded(name, loaded);
    return loaded;
}

// The pictures of one .DAT file; -1 when it failed (reported).
std::int32_t dat_file(const RunContext& ctx, std::uint8_t* data, char letter) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%c.DAT", "STAFF", letter);
    const std::int32_t loaded = load(ctx, name, data);
    if (loaded < 0) {
        return -1;
    }
    const auto n = static_cast<std::uint32_t>(loaded);
    std::uint32_t cursor = 0;
    const std::uint32_t k = count_leading_streams(ctx, data, n, &cursor);
    // One 4-byte word per leading stream follows them, aligned.
    cursor = round_up_4(cursor) + 4 * (k % 256);
    return dat_pictures(ctx, name, data, n, cursor, letter);
}

// The pictures of one .PRG file; -1 when it failed (reported).
std::int32_t prg_file(const RunContext& ctx, std::uint8_t* data, char letter) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%c.PRG", "STAFF", letter);
    const std::int32_t loaded = load(ctx, name, data);
    if (loaded < 0) {
        return -1;
    }
    const auto n = static_cast<std::uint32_t>(loaded);
    std::uint32_t marker = 0;
    if (!find_marker(data, n, &marker) || marker + marker_block >= n) {
        return errormes(ctx.messages, ERR_UNSUPPORTED, ctx.disc.describe(name).c_str());
    }
    return prg_pictures(ctx, data, n, marker + marker_block, letter);
}

std::int32_t staff_run(const RunContext& ctx) {
    const auto buffer = take_block(file_buffer_size);
    if (!buffer) {
        return errormes(ctx.messages, ERR_MEMORY, "extract_staff");
    }
    std::uint8_t* const data = buffer.get();
    std::int32_t status = 0;
    for (char letter = 'A'; letter <= 'E'; ++letter) {
        for (const auto file : {dat_file, prg_file}) {
            if (file(ctx, data, letter) != 0) {
                if (!ctx.keep_going) {
                    return -1;
                }
                status = -1;
            }
        }
    }
    return status;
}

} // namespace

std::int32_t extract_hc_screen(const RunContext& ctx, const char* name,
                               const std::uint8_t* stream) {
    if (ctx.only != nullptr && (name == nullptr || !ctx.only->wants(name))) {
        return 0; // not asked for: nothing decoded, nothing written
    }
    const auto screen = take_block(screen_bytes);
    if (!screen) {
        return errormes(ctx.messages, ERR_MEMORY, "extract_hc_screen");
    }
    // The stream was accepted with exactly screen_bytes decoded bytes.
    static_cast<void>(dec_prs(stream, screen.get()));
    if (errormes(ctx.messages,
                 cutimage(screen.get(), screen.get(), screen_width, screen_height, visible_width,
                          visible_height, 0, 0, 16),
                 "cutimage") != 0) {
        return -1;
    }
    if (errormes(ctx.messages, dec_ss_hc(screen.get(), screen.get(), visible_width, visible_height),
                 "dec_ss_hc") != 0) {
        return -1;
    }
    const Picture picture{
        name != nullptr ? name : "", nullptr, screen.get(), visible_width, visible_height, 24};
    std::string file;
    const std::int32_t written = name != nullptr ? ctx.pictures.put(picture, file) : ERR_WRITE;
    if (report_put(ctx, written) != 0) {
        return -1;
    }
    ctx.observer.picture(name, file.c_str(), visible_width, visible_height, 24);
    return 0;
}

std::int32_t extract_staff(const RunContext& ctx) {
    try {
        return staff_run(ctx);
    } catch (const std::bad_alloc&) {
        return errormes(ctx.messages, ERR_MEMORY, "extract_staff");
    }
}

} // namespace veltharion
