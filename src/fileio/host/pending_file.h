// An output file that takes its name only once it is complete.
//
// Where it goes is decided first (output_place.h): the folder is opened
// once and everything happens relative to it. The file is written without
// a name where the file system allows it (O_TMPFILE), linked into place at
// the end; elsewhere to "<target>.<pid>.<tag>.tmp" beside the target,
// renamed over it at the end. A failure anywhere, or SIGINT, SIGTERM or
// SIGHUP, leaves neither a partial file under the target's name nor a
// temporary file, and an earlier file of that name survives.
//
// Temporary files that a killed earlier run left are removed, but only
// where that is sure: this user's, older than a minute, and of a process of
// this system (the tag: this boot and process-id space, or this computer)
// that is gone. A running program's, another user's, another system's
// (over NFS, in another container) are never touched.
//
// What writing in place would have respected holds too: a target that is
// not writable is not replaced; a symbolic link is written through to the
// file it names; a replaced file keeps its permission bits; where no file
// can be made beside the target but the target itself is writable (a
// writable file in a read-only folder), the target is written in place, and
// cut to zero length if that write fails, so that nothing looks finished.
// A stream (standard output, a pipe, a device) is written in order, in
// place.
//
// The POSIX and the Windows halves: pending_file_posix.cpp and
// pending_file_windows.cpp; pending_file.cpp holds what they share.
#pragma once

#include "byte_out.h"
#include "output_place.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

// The name this process gives the temporary file of `name`:
// "<name>.<pid>.<tag>.tmp".
[[nodiscard]] std::string temporary_name(std::string_view name);

// The temporary files that killed runs left in one folder, listed once for
// all the files a sink writes there.
class LeftoverSweep {
  public:
    explicit LeftoverSweep(std::string folder) : folder_(std::move(folder)) {}
    [[nodiscard]] const std::string& folder() const { return folder_; }
    // Removes the leftovers of `name` (a file name in the folder).
    void sweep(std::string_view name);

  private:
    std::string folder_;
    bool listed_ = false;
    std::vector<std::string> candidates_; // "<name>.<pid>.<tag>.tmp" entries of this system
};

class PendingFile final : public ByteOut {
  public:
    // May throw std::bad_alloc (the names). Leftovers of the target are
    // removed through `sweep` when it covers the target's folder, else by a
    // listing of their own. The target is decided as an output of a run
    // without inputs.
    explicit PendingFile(const std::string& target, LeftoverSweep* sweep = nullptr);
    // The same at a place decided against the run's inputs.
    explicit PendingFile(OutputPlace place, LeftoverSweep* sweep = nullptr);
    ~PendingFile() override;

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    // Written in order in place: bytes go out as they are written.
    [[nodiscard]] bool is_stream() const { return mode_ == Mode::stream; }
    // The system's error of the step that failed (errno value), 0 if none.
    [[nodiscard]] int error() const { return error_; }
    // The earlier file is being written in place and that has not finished
    // (after a failure: it is overwritten and is cut to zero length, at the
    // latest when this object goes).
    [[nodiscard]] bool overwritten() const {
        return overwritten_ || (mode_ == Mode::in_place && !committed_);
    }

    // Buffered: small pieces gather into one write call.
    [[nodiscard]] bool write(const void* bytes, std::size_t count) override;
    // Large pieces in order, as few write calls as the system allows, with
    // nothing copied; the buffer goes first.
    [[nodiscard]] bool
    write_gathered(std::span<const std::span<const std::uint8_t>> pieces) override;

    // Flushes, closes and puts the file under the target's name, replacing
    // what is there; false when any of it failed.
    [[nodiscard]] bool commit();

    enum class Outcome : std::uint8_t { committed, target_exists, failed };
    // Like commit, but never replaces: when the target exists it is left as
    // it is and the new file goes. The test and the naming are one step of
    // the file system, so a file that appears meanwhile is not lost either.
    [[nodiscard]] Outcome commit_new();

  private:
    enum class Mode : std::uint8_t { none, unnamed, named, in_place, stream };

    void open(LeftoverSweep* sweep);
    void open_stream();
    void open_beside();
    [[nodiscard]] bool flush();
    [[nodiscard]] bool write_out(const std::uint8_t* bytes, std::size_t count);
    [[nodiscard]] bool finish_in_place();
    // commit_new's last step, the system's own: the flushed file named
    // without replacing.
    [[nodiscard]] Outcome name_new();
    [[nodiscard]] bool name_unnamed(const std::string& as);
    void close_file();
    void remove_temp();
    bool fail(int error); // records the error; false

    OutputPlace place_; // the folder and the name in it, symbolic links followed
    std::string temp_;  // "<name>.<pid>.<tag>.tmp" in the folder
    Mode mode_ = Mode::none;
    int fd_ = -1;
    bool owns_fd_ = true; // a stream's descriptor open before (standard output) stays open
    int error_ = 0;
    unsigned keep_mode_ = 0; // permission bits of the file replaced; 0: none
    bool replacing_ = false;
    bool temp_named_ = false; // temp_ exists and is this object's
    bool failed_ = false;
    bool committed_ = false;
    bool overwritten_ = false;
    std::size_t buffered_ = 0;
    std::array<std::uint8_t, 64 * 1024> buffer_;
};

} // namespace veltharion
