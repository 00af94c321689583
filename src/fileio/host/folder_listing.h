// The names in a folder, for every room that reads folders.
#pragma once

#include <string>
#include <vector>

namespace veltharion {

// The entry names of `folder` ("" is the current one; "." and ".." left
// out), in the order the system gives them; false when the folder cannot
// be listed, with the system's error in `error` when given. Memory that
// runs out is std::bad_alloc, as everywhere, never the end of the program
// (std::filesystem's listing ends it there).
[[nodiscard]] bool list_folder(const std::string& folder, std::vector<std::string>& names,
                               int* error = nullptr);

} // namespace veltharion
