// Where the runs' finished pictures go: a BMP or PNG file in a folder, the
// same file's bytes in memory (the page), or a listing that only says which
// file each would become.
//
// A sink owns the whole of an output file's making: the file name, the
// temporary file renamed into place when complete, the no-clobber rule and
// the done and kept lines.
#pragma once

#include "byte_out.h"
#include "output_place.h"
#include "pending_file.h"
#include "status.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

// A picture laid out as the runs leave it: top-first rows of the BMP stride
// (a multiple of 4 bytes); 24-bit pixels as blue, green, red; 1-, 4- and
// 8-bit pixels as palette indices with 4-byte blue, green, red, 0 entries.
struct Picture {
    std::string_view name; // as the run names it: "STAFFA_D1.BMP"
    const std::uint8_t* palette;
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bpp;
};

enum class PictureFormat : std::uint8_t { bmp, png };

class PictureSink {
  public:
    PictureSink() = default;
    virtual ~PictureSink() = default;
    PictureSink(const PictureSink&) = delete;
    PictureSink& operator=(const PictureSink&) = delete;

    // Takes a finished picture. Returns 0 with the file it became (or would
    // become) in `file`; ERR_ARG for a picture no writer accepts (bmp_out's
    // checks, before the file system is touched), ERR_WRITE when the file
    // cannot be made, ERR_MEMORY when memory runs out. Throws nothing.
    [[nodiscard]] virtual std::int32_t put(const Picture& picture, std::string& file) noexcept = 0;
    // The title's aids (--title-aids), beside the pictures and by their
    // rules: `picture` as PNG whatever the format, named `name` as it is
    // ("TITLE_places.png"); `bytes` as a file of its own ("TITLE.gpl").
    // Results as put's. Only the sinks of the option mode take them; the
    // others refuse (ERR_ARG).
    [[nodiscard]] virtual std::int32_t put_png(const Picture& /*picture*/,
                                               std::string& /*file*/) noexcept {
        return ERR_ARG;
    }
    [[nodiscard]] virtual std::int32_t put_file(std::string_view /*name*/,
                                                std::span<const std::uint8_t> /*bytes*/,
                                                std::string& /*file*/) noexcept {
        return ERR_ARG;
    }
    // After put gave ERR_WRITE: the file and why, when the sink knows them.
    [[nodiscard]] virtual const FailureDetail* write_failure() const noexcept { return nullptr; }
};

struct OutputSettings {
    std::string folder; // empty: the current folder
    PictureFormat format = PictureFormat::bmp;
    bool no_clobber = false; // an existing file is kept and named, never replaced
    bool quiet = false;      // no done or kept lines
    // The run's input files, as the messages name them: a file that is one
    // (by a link, a second name) is never written. Null: none.
    const InputSet* inputs = nullptr;
};

// The file that the picture `name` becomes: "STAFFA_D1.BMP" in the folder
// "out" as PNG is "out/STAFFA_D1.png". May throw std::bad_alloc.
[[nodiscard]] std::string output_path(const OutputSettings& settings, std::string_view name);
// The file `name` in the output folder, the name as it is.
[[nodiscard]] std::string output_file(const OutputSettings& settings, std::string_view name);

// Writes each picture to its file and tells of it on `lines`.
class FileSink final : public PictureSink {
  public:
    explicit FileSink(OutputSettings settings, std::FILE* lines = stdout)
        : settings_(std::move(settings)), lines_(lines), leftovers_(settings_.folder) {}
    [[nodiscard]] std::int32_t put(const Picture& picture, std::string& file) noexcept override;
    [[nodiscard]] std::int32_t put_png(const Picture& picture, std::string& file) noexcept override;
    [[nodiscard]] std::int32_t put_file(std::string_view name, std::span<const std::uint8_t> bytes,
                                        std::string& file) noexcept override;
    [[nodiscard]] const FailureDetail* write_failure() const noexcept override { return &failure_; }

    // What the puts did so far: pictures written, existing pictures kept,
    // the same for the other files (put_file), done or kept lines printed;
    // and whether the last put kept a file.
    [[nodiscard]] std::uint32_t written() const { return written_; }
    [[nodiscard]] std::uint32_t kept() const { return kept_; }
    [[nodiscard]] std::uint32_t files_written() const { return files_written_; }
    [[nodiscard]] std::uint32_t files_kept() const { return files_kept_; }
    [[nodiscard]] std::uint32_t lines_printed() const { return lines_printed_; }
    [[nodiscard]] bool last_kept() const { return last_kept_; }

  private:
    // The file at `file` through `write` (which fills a pending file and
    // gives 0, ERR_WRITE or ERR_MEMORY), committed by the sink's rules and
    // told of in a line.
    template <class Write>
    std::int32_t make(const std::string& file, bool picture, Write&& write) noexcept;

    OutputSettings settings_;
    std::FILE* lines_;
    FailureDetail failure_;
    std::uint32_t written_ = 0;
    std::uint32_t kept_ = 0;
    std::uint32_t files_written_ = 0;
    std::uint32_t files_kept_ = 0;
    std::uint32_t lines_printed_ = 0;
    bool last_kept_ = false;
    LeftoverSweep leftovers_; // the folder listed once for all its pictures
};

// Checks each picture as a writer would and names its file; writes nothing.
class ListingSink final : public PictureSink {
  public:
    explicit ListingSink(OutputSettings settings) : settings_(std::move(settings)) {}
    [[nodiscard]] std::int32_t put(const Picture& picture, std::string& file) noexcept override;
    [[nodiscard]] std::int32_t put_png(const Picture& picture, std::string& file) noexcept override;
    [[nodiscard]] std::int32_t put_file(std::string_view name, std::span<const std::uint8_t> bytes,
                                        std::string& file) noexcept override;

  private:
    OutputSettings settings_;
};

// Keeps each picture's file in memory, under the name it would have in the
// current folder: for the page, which offers them for download.
class MemorySink final : public PictureSink {
  public:
    struct File {
        std::string name; // "STAFFA_D1.BMP", "TITLE.png"
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bpp = 0;
    };

    explicit MemorySink(PictureFormat format) : format_(format) {}
    [[nodiscard]] std::int32_t put(const Picture& picture, std::string& file) noexcept override;

    // The files so far, in the order the runs made them.
    [[nodiscard]] std::vector<File>& files() { return files_; }

  private:
    PictureFormat format_;
    std::vector<File> files_;
};

// The encoders behind the sinks. check_* gives ERR_ARG or 0; write_* makes
// the file at `path` (temporary file, then renamed over it) and gives 0,
// ERR_WRITE or ERR_MEMORY; with `no_clobber` an existing file is left as
// it is and `kept` set. On ERR_WRITE `failure`, when given, gets the
// system's error and whether an old file was overwritten.
[[nodiscard]] std::int32_t check_picture(PictureFormat format, const Picture& picture);
// The file's bytes into `out`: 0, ERR_ARG, ERR_WRITE (`out` failed) or ERR_MEMORY.
[[nodiscard]] std::int32_t encode_picture(PictureFormat format, const Picture& picture,
                                          ByteOut& out);
[[nodiscard]] std::int32_t write_picture(PictureFormat format, const Picture& picture,
                                         const std::string& path, bool no_clobber, bool* kept,
                                         FailureDetail* failure = nullptr,
                                         LeftoverSweep* sweep = nullptr);

} // namespace veltharion
