// Cue sheet reading: only what locates the data track.
#include "disc_image_cue.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

// Recognises cue sheets and TOC files by their text, and takes from a cue sheet the image's name,
// the first track's mode and sector size, and its INDEX 01 as a sector count. cue_lines cuts the
// text into byte ranges; each_line numbers them and hands each line with its words to a visitor,
// whose false ends the walk. FILE lines are read by cue_file_name from the line itself, because
// parse_cue_sheet goes on from where the name ends. Lines and words are views into the caller's
// text, which must outlive them, while the names handed out are copies.
bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// Changes ASCII letters only, by plain comparison, so the locale plays no part and bytes above 127
// pass through unchanged.
std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Splits a line into words; a double-quoted stretch is one word without its
// quotes (cue sheets quote names with spaces and have no escapes).
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        // A quote opens a quoted word only where a word starts; inside an unquoted word it is an
        // ordinary character. Without a closing quote the word runs to the end of the line, and ""
        // gives an empty word, so a word in the result may be empty.
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end == line.size() ? end : end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && !is_space(line[end])) {
                ++end;
            }
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Calls `visit(line_number, line, words)` for each line until it returns false.
template <class Visit> void each_line(std::string_view text, Visit visit) {
    int number = 0;
    for (const CueLine& at : cue_lines(text)) {
        const std::string_view line = text.substr(at.begin, at.end - at.begin);
        if (!visit(++number, line, words_of(line))) {
            return;
        }
    }
}

std::string at_line(int number) {
    return "line " + std::to_string(number) + ": ";
}

} // namespace

// The ranges are offsets into the whole text, byte-order mark included, and leave out the line
// break. Blank lines are kept as empty ranges, which keeps the line numbers in error messages
// right. A break at the very end adds no further line.
std::vector<CueLine> cue_lines(std::string_view text) {
    std::vector<CueLine> lines;
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; // a UTF-8 byte-order mark
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        lines.push_back(CueLine{at, end});
        // CR LF counts as one break, and a lone CR or LF as one too; taking the pair as two would
        // add an empty line after each real one and double the numbers reported.
        at = end == text.size() ? end : text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    }
    return lines;
}

// Gives no value when the line is not a FILE line, but a value with an empty name for a bare FILE,
// so callers that need a name must test for both. `begin` and `end` enclose the quotes: in FILE "a
// b.bin" BINARY they are 5 and 14, and the name is the 7 characters between the quotes.
std::optional<CueFileName> cue_file_name(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) {
        ++i;
    }
    // The keyword must be followed by a blank or the end of the line, so that a longer word such
    // as FILENAME does not match.
    if (line.size() - i < 4 || upper(line.substr(i, 4)) != "FILE" ||
        (line.size() > i + 4 && !is_space(line[i + 4]))) {
        return std::nullopt;
    }
    i += 4;
    while (i < line.size() && is_space(line[i])) {
        ++i;
    }
    CueFileName file;
    file.begin = i;
    if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? line.size() : close;
        file.name = std::string(line.substr(i + 1, end - i - 1));
        file.end = end == line.size() ? end : end + 1;
    } else {
        std::size_t end = i;
        while (end < line.size() && !is_space(line[end])) {
            ++end;
        }
        file.name = std::string(line.substr(i, end - i));
        file.end = end;
    }
    return file;
}

// One FILE line anywhere is enough, even one without a name; whether the sheet can be used is left
// to parse_cue_sheet. A NUL byte rules out binary data before any line is split.
bool looks_like_cue_sheet(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    bool found = false;
    each_line(text, [&](int, std::string_view line, const std::vector<std::string_view>&) {
        found = cue_file_name(line).has_value();
        return !found;
    });
    return found;
}

// A text can pass both this test and looks_like_cue_sheet, for example CD_ROM followed by a FILE
// line, so open_image asks this one first.
bool looks_like_toc_file(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    bool first = true;
    bool found = false;
    each_line(text, [&](int, std::string_view, const std::vector<std::string_view>& words) {
        if (words.empty() || words[0].starts_with("//")) {
            return true;
        }
        const std::string keyword = upper(words[0]);
        // The disc type counts only as the first word that is neither blank nor comment, while
        // DATAFILE counts at the start of any line.
        if (first && (keyword == "CD_DA" || keyword == "CD_ROM" || keyword == "CD_ROM_XA" ||
                      keyword == "CD_I")) {
            found = true;
        }
        first = false;
        found = found || keyword == "DATAFILE";
        return !found;
    });
    return found;
}

namespace {

// "MM:SS:FF" (minutes, seconds, frames of 75) as a count of sectors; a CD's
// times go to 99:59:74.
enum class Time : std::uint8_t { ok, malformed, too_late };

// `sectors` is written only on Time::ok. For example 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150,
// and 99:59:74 gives 449,999.
Time sectors_of(std::string_view time, std::uint32_t& sectors) {
    std::uint32_t parts[3] = {};
    std::size_t digits[3] = {};
    std::size_t part = 0;
    for (const char c : time) {
        if (c == ':' && digits[part] != 0 && part < 2) {
            ++part;
        } else if (c >= '0' && c <= '9') {
            // Capping at 1000 keeps a long run of digits from overflowing, and the capped value
            // still fails each range check below.
            parts[part] = std::min<std::uint32_t>(
                parts[part] * 10 + static_cast<std::uint32_t>(c - '0'), 1000);
            ++digits[part];
        } else {
            return Time::malformed;
        }
    }
    // Seconds and frames are checked before the minutes, so 100:75:00 is malformed and not too
    // late.
    if (part != 2 || digits[2] == 0 || parts[1] >= 60 || parts[2] >= 75) {
        return Time::malformed;
    }
    if (parts[0] > 99) {
        return Time::too_late;
    }
    sectors = (parts[0] * 60 + parts[1]) * 75 + parts[2];
    return Time::ok;
}

// Returns 0 for any other size; open_cue_sheet then counts 2,352 bytes a sector. The comparison
// with three fixed strings also means stoul is never given text it could throw on.
std::uint32_t sector_bytes_of(const std::string& mode) {
    const std::size_t slash = mode.find('/');
    const std::string size = slash == std::string::npos ? "" : mode.substr(slash + 1);
    if (size == "2048" || size == "2336" || size == "2352") {
        return static_cast<std::uint32_t>(std::stoul(size));
    }
    return 0;
}

} // namespace

// The visitor returns false both when it has what it needs and when it fails; only a non-empty
// `error` tells the two apart, hence the clear at the start. On failure `sheet` may already be
// partly filled.
bool parse_cue_sheet(std::string_view text, CueSheet& sheet, std::string& error) {
    bool have_file = false;
    bool have_track = false;
    error.clear();
    each_line(text,
              [&](int number, std::string_view line, const std::vector<std::string_view>& words) {
                  if (words.empty()) {
                      return true;
                  }
                  const std::string keyword = upper(words[0]);
                  if (have_track) {
                      // The data track's own lines: its INDEX 01 says where it begins.
                      if (keyword == "TRACK" || keyword == "FILE") {
                          // The next track or file ends the search. With no INDEX 01 seen this is
                          // no error, and `index_sectors` keeps the value the caller passed in.
                          return false;
                      }
                      // INDEX 00, where a pregap begins, is passed over, so the offset is that of
                      // the track's own data.
                      if (keyword == "INDEX" && words.size() >= 3 && words[1] == "01") {
                          switch (sectors_of(words[2], sheet.index_sectors)) {
                          case Time::ok:
                              break;
                          case Time::malformed:
                              error = at_line(number) + "INDEX 01 gives no time (MM:SS:FF)";
                              break;
                          case Time::too_late:
                              error = at_line(number) + "INDEX 01 " + std::string(words[2]) +
                                      " is no time on a CD (its minutes go to 99)";
                              break;
                          }
                          return false;
                      }
                      return true;
                  }
                  if (keyword == "FILE") {
                      if (have_file) {
                          error = at_line(number) + "the first FILE has no TRACK";
                          return false;
                      }
                      const std::optional<CueFileName> named = cue_file_name(line);
                      if (!named || named->name.empty()) {
                          error = at_line(number) + "FILE names no file";
                          return false;
                      }
                      // The type is the first word after the name. An unquoted name ends at its
                      // first blank, so FILE my disc.bin BINARY names "my" and is refused for the
                      // file type disc.bin.
                      const std::vector<std::string_view> type = words_of(line.substr(named->end));
                      if (type.empty()) {
                          error = at_line(number) + "FILE gives no file type (BINARY)";
                          return false;
                      }
                      if (upper(type[0]) != "BINARY") {
                          error = at_line(number) + "file type " + std::string(type[0]) +
                                  " is not supported (only BINARY)";
                          return false;
                      }
                      sheet.file = named->name;
                      have_file = true;
                  } else if (keyword == "TRACK") {
                      if (!have_file) {
                          error = at_line(number) + "TRACK comes before any FILE";
                          return false;
                      }
                      if (words.size() < 3) {
                          error = at_line(number) + "TRACK gives no mode";
                          return false;
                      }
                      const std::string mode = upper(words[2]);
                      // Only the first track is considered, so a disc whose data track follows an
                      // audio track is refused here.
                      if (mode == "AUDIO" || mode == "CDG") {
                          error = at_line(number) + "the first track is " + mode +
                                  ", not a data track (MODE1 or MODE2)";
                          return false;
                      }
                      if (mode.rfind("MODE1/", 0) != 0 && mode.rfind("MODE2/", 0) != 0) {
                          error = at_line(number) + "unknown track mode " + std::string(words[2]);
                          return false;
                      }
                      sheet.mode = mode;
                      sheet.sector_bytes = sector_bytes_of(mode);
                      have_track = true;
                      return true; // on to the track's INDEX 01
                  }
                  return true;
              });
    // Checked first, since a stop on an error can also leave a flag unset, and the line's own
    // message must not be replaced by a general one.
    if (!error.empty()) {
        return false;
    }
    if (!have_file) {
        error = "no FILE line";
        return false;
    }
    if (!have_track) {
        error = "no TRACK after FILE";
        return false;
    }
    return true;
}

// Lists the names of all FILE lines in order, whatever their type and with repeats kept, unlike
// parse_cue_sheet, which stops after the first track. open_cue_sheet uses it to guard the other
// tracks' files from being overwritten.
std::vector<std::string> cue_sheet_files(std::string_view text) {
    std::vector<std::string> files;
    for (const CueLine& line : cue_lines(text)) {
        const std::optional<CueFileName> named =
            cue_file_name(text.substr(line.begin, line.end - line.begin));
        if (named && !named->name.empty()) {
            files.push_back(named->name);
        }
    }
    return files;
}

// The reverse of sectors_of: 150 gives 00:02:00. Even the largest 32-bit count has six digits of
// minutes, 12 characters in all, which fits the buffer.
std::string cue_time(std::uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(sectors / 75 / 60),
                  static_cast<unsigned>(sectors / 75 % 60), static_cast<unsigned>(sectors % 75));
    return text;
}

} // namespace veltharion
