// Where a drive-root path ("Q:\STAFFA.DAT") leads on a host without drive
// letters.
//
// A path of the form letter, colon, backslash, name leads to the folder named
// by VELTHARION_DRIVE_<LETTER> (the letter upper-cased), or else /mnt/<letter>
// (lower-cased), joined with the name; when the exact name is absent, the
// entry find_in_folder (folder_disc.h) picks is taken instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltharion {

struct DrivePath {
    char letter;           // as typed
    std::string_view name; // one entry name: not empty, no '/', '\\', "." or ".."
};

// Equal but for the case of ASCII letters; other bytes must match exactly.
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// One entry name: not empty, no '/', '\\' or NUL, not "." or "..".
[[nodiscard]] bool is_disc_name(std::string_view name);

// Splits "Q:\NAME"; anything else (a deeper path included) is no drive path.
[[nodiscard]] std::optional<DrivePath> split_drive_path(std::string_view path);

// The folder VELTHARION_DRIVE_<LETTER> names, if set and not empty.
[[nodiscard]] std::optional<std::string> drive_override(char letter);

// The host folder of a drive letter. An empty variable counts as unset.
[[nodiscard]] std::string drive_folder(char letter);

// The entry of a folder listing that stands for `name` when no entry is
// named exactly so: one equal to `name` or to `name` + ";1", ignoring ASCII
// case. Among several, the first by: exact case, then no ";1", then the
// smallest byte string (so the choice never hangs on listing order).
[[nodiscard]] std::optional<std::string> pick_disc_entry(std::string_view name,
                                                         std::span<const std::string> entries);

// The host path of a drive-root path, or nullopt when `path` has not that form.
[[nodiscard]] std::optional<std::string> resolve_drive_path(std::string_view path);

// The path to open for `path`: the resolved drive-root path, or `path`
// unchanged when it is no drive path. On Windows a drive path is resolved
// only when VELTHARION_DRIVE_<LETTER> is set; otherwise the letter is the
// system's own.
[[nodiscard]] std::string host_path(std::string_view path);

} // namespace veltharion
