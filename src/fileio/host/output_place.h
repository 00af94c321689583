// Whether an output would replace or change an input, decided in one place
// once every input is open and before the first byte goes out; and where
// each output goes.
//
// An output is compared by what it would be, not by its name: the device
// and inode of the file it names (symbolic links followed) and of every
// folder on its way, against those of every input. So a link, a second
// name (/proc/self/fd/5, a hard link), or a folder made of links to the
// disc's files cannot lead an output onto an input.
//
// A file output goes into its folder, opened once here; the writer creates
// the file relative to that folder, following no link at the last step.
// Standard output ("-"), a name of an open descriptor (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) and anything that is no regular file (a pipe,
// a device) are streams: written in order, in place, never replaced.
#pragma once

#include "host_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veltharion {

// Why an output is refused, for the caller to word: it would be an input,
// or it lies in an input folder; `input` as the inputs name it.
struct Refusal {
    enum class Kind : std::uint8_t { none, is_input, in_input_folder };
    Kind kind = Kind::none;
    std::string input;
};

// The files and folders a run reads.
class InputSet {
  public:
    // A file opened for reading, and how messages name it.
    void add(const FileIdentity& identity, std::string shown);
    // The file at `path` as it is now, when it is one that an output could
    // replace or change (a regular file or a block device).
    void add_file(const std::string& path);
    // Standard input, when it is such a file, named `shown`.
    void add_standard_input(std::string shown);
    // A folder whose files are inputs: no output goes into it or below it.
    void add_folder(const std::string& path);
    // Every input of `other`.
    void add_all(const InputSet& other);
    // The files alone: for outputs that may go beside the inputs.
    [[nodiscard]] InputSet files() const;

    // The input that is `identity`, as a file or as a folder; null if none.
    [[nodiscard]] const std::string* file(const FileIdentity& identity) const;
    [[nodiscard]] const std::string* folder(const FileIdentity& identity) const;
    [[nodiscard]] bool has_folders() const;

  private:
    struct Entry {
        FileIdentity identity;
        std::string shown;
        bool folder = false;
    };
    std::vector<Entry> entries_;
};

// Where an output goes, as decided. Move only: it holds the folder open.
class OutputPlace {
  public:
    enum class Kind : std::uint8_t { file, stream };

    OutputPlace() = default;
    ~OutputPlace();
    OutputPlace(OutputPlace&& other) noexcept;
    OutputPlace& operator=(OutputPlace&& other) noexcept;
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& given() const { return given_; }
    // Standard output, by "-" or by another name of it.
    [[nodiscard]] bool is_standard_output() const { return descriptor_ == 1; }
    // Whether `other` would write the same file.
    [[nodiscard]] bool same_as(const OutputPlace& other) const;

  private:
    friend class PendingFile;
    void close_folder();
    friend bool decide_output(const std::string&, const InputSet&, OutputPlace&, Refusal&);

    Kind kind_ = Kind::file;
    std::string given_;
    std::string folder_;      // file: the folder it goes into, links followed ("" for ".")
    std::string name_;        // file: its name there
    int folder_fd_ = -1;      // file, POSIX: the folder, opened once
    int descriptor_ = -1;     // stream: a descriptor open already
    std::string stream_path_; // stream: a pipe or device to open for writing
    int error_ = 0;           // why the folder cannot be opened; the writer says it
    bool exists_ = false;     // a file is there now
    FileIdentity identity_;   // of the file there, or of the stream
    FileIdentity folder_identity_;
};

// Decides where `path` goes; false with `refusal` when it would be an
// input or lie in an input folder. A place that merely cannot be written
// (a missing folder) is decided: its writer fails with the system's error.
[[nodiscard]] bool decide_output(const std::string& path, const InputSet& inputs,
                                 OutputPlace& place, Refusal& refusal);

// For a folder that outputs go into, made if missing: false with `refusal`
// when it is, or lies in, an input folder (the nearest folder of its path
// that is there is tested, then each one above).
[[nodiscard]] bool decide_output_folder(const std::string& folder, const InputSet& inputs,
                                        Refusal& refusal);

} // namespace veltharion
