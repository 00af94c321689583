/*
 * Runs the staff and title extraction over a disc with the pictures kept in memory, and compares
 * what comes out with what a rebuild expects. A plan's rebuilt files are laid over the real disc,
 * so extraction reads them as if they were already in place. The sink collects the pictures of
 * both runs in one list, while the quiet messages keep the text of a failure for the error line.
 * The comparison stops at the first mismatch and puts it into words.
 */
#include "rebuild_check.h"

#include "rebuild.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace veltharion {
namespace {

// Bytes of a BMP row, rounded up to a multiple of four: 5 pixels at 4 bits are 20 bits, (20 + 31)
// / 32 * 4 = 4 bytes.
std::size_t stride(std::uint32_t width, std::uint16_t bpp) {
    return (std::size_t{width} * bpp + 31) / 32 * 4;
}

// Pixel (x, y) of a captured picture, in words: its colour, and its index
// for an indexed one.
std::string pixel_text(const CapturedPicture& p, std::uint32_t x, std::uint32_t y) {
    // The reads of pixels here are unchecked; difference() makes sure that the pixel's bytes exist
    // in both pictures before it calls.
    const std::uint8_t* row = p.pixels.data() + stride(p.width, p.bpp) * y;
    if (p.bpp == 24) {
        return hex_colour(row + 3 * std::size_t{x});
    }
    // At 4 bits the left pixel of a pair is the high half of the byte: 0x3A gives 3 for x = 0 and
    // 10 for x = 1.
    const unsigned index = p.bpp == 8 ? row[x] : (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u;
    const std::size_t at = 4 * std::size_t{index};
    return "index " + std::to_string(index) +
           (at + 3 <= p.palette.size() ? " (" + hex_colour(p.palette.data() + at) + ")" : "");
}

// How `got` differs from `want`, both of one name.
std::string difference(const CapturedPicture& want, const CapturedPicture& got) {
    // Size and depth come first, because the loops below use one row length and one pixel size for
    // both pictures.
    if (want.width != got.width || want.height != got.height || want.bpp != got.bpp) {
        return "it would be " + std::to_string(got.width) + " x " + std::to_string(got.height) +
               " at " + std::to_string(got.bpp) + " bits, not " + std::to_string(want.width) +
               " x " + std::to_string(want.height) + " at " + std::to_string(want.bpp);
    }
    const std::size_t row = stride(want.width, want.bpp);
    const std::size_t bits = want.bpp;
    for (std::uint32_t y = 0; y < want.height; ++y) {
        for (std::uint32_t x = 0; x < want.width; ++x) {
            const std::size_t at = row * y + x * bits / 8;
            const std::size_t n = bits >= 8 ? bits / 8 : 1;
            // At 4 bits a differing byte holds two pixels, so the texts decide which of them to
            // name. Pixels beyond the end of either buffer are passed over.
            if (at + n <= want.pixels.size() && at + n <= got.pixels.size() &&
                std::memcmp(want.pixels.data() + at, got.pixels.data() + at, n) != 0 &&
                pixel_text(want, x, y) != pixel_text(got, x, y)) {
                return "pixel " + pair_text(x, y) + " would be " + pixel_text(got, x, y) +
                       ", not " + pixel_text(want, x, y);
            }
        }
    }
    // The fourth byte of an entry is not compared here; a difference there ends in the general
    // line below.
    for (std::size_t i = 0; i + 3 <= want.palette.size() && i + 3 <= got.palette.size(); i += 4) {
        if (std::memcmp(want.palette.data() + i, got.palette.data() + i, 3) != 0) {
            return "palette entry " + std::to_string(i / 4) + " would be " +
                   hex_colour(got.palette.data() + i) + ", not " +
                   hex_colour(want.palette.data() + i);
        }
    }
    // What is left is row padding, the fourth palette bytes or buffers of unequal length.
    return "its bytes would differ";
}

} // namespace

// Copies the pixels and palette, so the kept picture does not depend on the caller's buffers.
// Running out of memory becomes a status, as an exception leaving a noexcept function would end
// the program.
std::int32_t CapturingSink::put(const Picture& picture, std::string& file) noexcept {
    try {
        CapturedPicture p;
        p.name.assign(picture.name);
        p.width = picture.width;
        p.height = picture.height;
        p.bpp = picture.bpp;
        const std::size_t bytes = stride(picture.width, picture.bpp) * picture.height;
        if (picture.pixels != nullptr) {
            p.pixels.assign(picture.pixels, picture.pixels + bytes);
        }
        if (picture.bpp <= 8 && picture.palette != nullptr) {
            // Four bytes for each of 2^bpp entries: 64 at 4 bits, 1024 at 8.
            p.palette.assign(picture.palette, picture.palette + (std::size_t{4} << picture.bpp));
        }
        // Must come before the move below, which takes the name out of p.
        file = p.name;
        pictures.push_back(std::move(p));
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

QuietMessages::QuietMessages()
    : MessageSink(MessageStyle{MessageLanguage::english, MessageEncoding::utf8, true}) {}

void QuietMessages::error_text(std::int32_t /*code*/, std::string_view bytes) noexcept {
    try {
        // The limit is tested before appending, so the last text taken may run past 4096. Text
        // lost for want of memory only shortens the explanation.
        if (text_.size() < 4096) {
            text_.append(bytes);
        }
    } catch (const std::bad_alloc&) {
    }
}

std::string QuietMessages::first_line() const {
    return text_.substr(0, text_.find('\n'));
}

// The title run goes ahead even when the staff run fails, and its pictures follow the staff ones
// in the same list. Without staff that status is 0. An empty failure means that no error text was
// kept.
RunPictures run_pictures(DiscSource& disc, std::string& failure, bool staff) {
    CapturingSink sink;
    QuietMessages messages;
    RunPictures got;
    const RunContext context{disc, sink, messages, no_observer()};
    got.staff = staff ? extract_staff(context) : 0;
    got.title = extract_title(context);
    got.pictures = std::move(sink.pictures);
    failure = messages.first_line();
    return got;
}

// A read may straddle the end of the rebuilt part: with 1000 rebuilt bytes, 300 asked for at
// offset 900 take 100 from memory and 200 from the disc at offset 1000.
DiscRead RebuiltDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                           std::uint64_t offset) {
    const auto change = std::find_if(files_.begin(), files_.end(),
                                     [&](const FileChange& f) { return f.file == name; });
    if (change == files_.end()) {
        return disc_.read(name, dst, size, offset);
    }
    const std::vector<std::uint8_t>& bytes = change->rebuilt;
    std::uint32_t done = 0;
    // Without this test an offset past the rebuilt part would wrap the unsigned subtraction.
    if (offset < bytes.size()) {
        done = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
        std::memcpy(dst, bytes.data() + offset, done);
    }
    if (done == size) {
        return {DiscStatus::ok, done};
    }
    // Past the rebuilt part the file is as it was.
    DiscRead rest =
        disc_.read(name, dst + done, size - done, std::max<std::uint64_t>(offset, bytes.size()));
    // The disc counted only its own share, so the bytes from memory are added; the status stays
    // the disc's.
    rest.count += done;
    return rest;
}

// Pictures are matched by name first, so a missing or changed one is reported by name before
// count, order or run status is looked at.
bool check_rebuild(DiscSource& rebuilt, const RunPictures& expected, std::string& error) {
    std::string failure;
    const RunPictures got = run_pictures(rebuilt, failure);
    const std::string why = failure.empty() ? "" : " (" + failure + ")";
    for (std::size_t i = 0; i < expected.pictures.size(); ++i) {
        const CapturedPicture& want = expected.pictures[i];
        const auto found =
            std::find_if(got.pictures.begin(), got.pictures.end(),
                         [&](const CapturedPicture& p) { return p.name == want.name; });
        if (found == got.pictures.end()) {
            error = want.name + " would not come out of the rebuilt disc files" + why;
            return false;
        }
        if (!(*found == want)) {
            error = want.name +
                    " would not come out of the rebuilt disc files as the rebuild "
                    "took it: " +
                    difference(want, *found);
            return false;
        }
    }
    // With unequal counts, a name that was not expected is looked for first. If there is none, as
    // when A, B, B comes out for A, B, the order line is given.
    if (got.pictures.size() != expected.pictures.size()) {
        for (const CapturedPicture& p : got.pictures) {
            if (std::none_of(expected.pictures.begin(), expected.pictures.end(),
                             [&](const CapturedPicture& e) { return e.name == p.name; })) {
                error = "the rebuilt disc files would give a picture the disc does not: " + p.name;
                return false;
            }
        }
        error = "the rebuilt disc files would give their pictures in another order";
        return false;
    }
    for (std::size_t i = 0; i < got.pictures.size(); ++i) {
        if (got.pictures[i].name != expected.pictures[i].name) {
            error = "the rebuilt disc files would give their pictures in another order";
            return false;
        }
    }
    // The statuses are compared with the expected ones, not with 0, so a run that ended in a
    // failure before has to end with the same one. If both differ, the staff roll is named.
    if (got.staff != expected.staff || got.title != expected.title) {
        error = std::string("the ") + (got.staff != expected.staff ? "staff-roll" : "title") +
                " run would end otherwise on the rebuilt disc files" + why;
        return false;
    }
    return true;
}

// The plan has to be made with fit set, as its expected pictures are filled only then.
bool check_rebuilt_files(DiscSource& disc, const RebuildPlan& plan, std::string& error) {
    RebuiltDisc rebuilt(disc, plan.files);
    return check_rebuild(rebuilt, plan.expected, error);
}

} // namespace veltharion
