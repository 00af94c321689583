// Paths as UTF-8 strings, taken apart and put together the way the host
// does it (on Windows both separators, drive letters), without touching a
// file unless said.
#pragma once

#include <string>
#include <string_view>

namespace veltharion {

// `folder` and `name` joined; `name` alone when the folder is "". On
// Windows with the separator the folder was given with, so that "out/"
// gives the names the other systems print, "out\\" native ones.
[[nodiscard]] std::string join_path(const std::string& folder, std::string_view name);
// The folder part of `path`: "a/b.iso" gives "a", "b.iso" gives "".
[[nodiscard]] std::string folder_of(const std::string& path);
// The last part: "a/b.iso" gives "b.iso".
[[nodiscard]] std::string name_of(const std::string& path);
// The last part without its extension: "a/b.iso" gives "b".
[[nodiscard]] std::string stem_of(const std::string& path);
// The extension with its dot: "a/b.iso" gives ".iso"; "" when none.
[[nodiscard]] std::string extension_of(const std::string& path);
// `path` with its extension replaced by `extension` (with its dot).
[[nodiscard]] std::string with_extension(const std::string& path, std::string_view extension);
[[nodiscard]] bool is_absolute_path(const std::string& path);
// Whether `path` names a folder on the way ("a/b", not "b").
[[nodiscard]] bool has_folder_part(const std::string& path);
// `path` from the root, as the current folder gives it (no link followed);
// `path` itself when the current folder cannot be told.
[[nodiscard]] std::string absolute_path(const std::string& path);
// `path` as seen from `folder`, with '/' between the parts ("../disc/a.bin");
// the absolute path when there is no relative way (another drive).
[[nodiscard]] std::string relative_path(const std::string& path, const std::string& folder);

} // namespace veltharion
