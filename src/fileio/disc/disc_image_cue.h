// Cue sheets: the text file a CD ripper writes beside a raw image, naming
// the image file and the mode of each track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

struct CueSheet {
    std::string file; // the image named by the first FILE line, as written
    std::string mode; // the mode of its first track, upper case, e.g. "MODE1/2352"
    // Where the track's data begins in the file: its INDEX 01, in sectors
    // (a pregap stored in the file comes before it), and the sector size of
    // its mode.
    std::uint32_t index_sectors = 0;
    std::uint32_t sector_bytes = 0;
};

// The lines of a cue sheet as they lie in `text`: after a UTF-8 byte-order
// mark, each without its end (CR LF, LF or CR alone).
struct CueLine {
    std::size_t begin = 0;
    std::size_t end = 0;
};
[[nodiscard]] std::vector<CueLine> cue_lines(std::string_view text);

// The file a FILE line names: the name as written, and where it lies in
// the line, quotes included (so that a rewriter changes only that). A
// quoted name runs to its closing quote (to the end of the line without
// one), a bare one to the next blank. None for a line of another keyword;
// an empty name for a FILE line that names none.
struct CueFileName {
    std::string name;
    std::size_t begin = 0;
    std::size_t end = 0;
};
[[nodiscard]] std::optional<CueFileName> cue_file_name(std::string_view line);

// Whether `text` reads as a cdrdao TOC file (its first keyword CD_DA,
// CD_ROM, CD_ROM_XA or CD_I, or a DATAFILE line), a format this program
// does not read.
[[nodiscard]] bool looks_like_toc_file(std::string_view text);

// Whether `text` (the start of a file) reads as a cue sheet: text without NUL
// bytes in which a line begins with the keyword FILE.
[[nodiscard]] bool looks_like_cue_sheet(std::string_view text);

// Reads the first FILE line (FILE "name" BINARY, or an unquoted name), the
// first TRACK line after it and that track's INDEX 01 (00:00:00 when none). The first track must be
// a data track (MODE1/... or MODE2/...), since the files live there; its sector size is not relied
// on, as the image's content tells it. On failure returns false and
// sets `error` to a message without the sheet's name.
[[nodiscard]] bool parse_cue_sheet(std::string_view text, CueSheet& sheet, std::string& error);

// The name of every FILE line of the sheet, as written, in order: the
// files a reader of the sheet reads, the data track's and the others'.
[[nodiscard]] std::vector<std::string> cue_sheet_files(std::string_view text);

// A count of sectors as a cue sheet writes it, "MM:SS:FF".
[[nodiscard]] std::string cue_time(std::uint32_t sectors);

} // namespace veltharion
