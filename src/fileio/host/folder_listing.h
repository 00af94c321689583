// The names in a folder, for both rooms of fileio.
#pragma once

#include <string>
#include <vector>

namespace veltharion {

// The entry names of `folder` ("." and ".." left out), in the order the
// system gives them; false when the folder cannot be listed. Memory that
// runs out is std::bad_alloc, as everywhere, never the end of the program
// (std::filesystem's listing ends it there).
[[nodiscard]] bool list_folder(const std::string& folder, std::vector<std::string>& names);

} // namespace veltharion
