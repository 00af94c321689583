// Which directory entry answers to a name the runs ask for, in folders and
// in images alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltharion {

// The name without an ISO 9660 version suffix (";1", any digits) and without
// the dot an ISO 9660 name keeps when it has no extension ("README.;1").
[[nodiscard]] std::string_view without_version(std::string_view name);

// The entry that stands for `name` when no entry is named exactly so. First
// the host-folder rule (pick_disc_entry: the name, or the name + ";1",
// ignoring ASCII case); then, for a name asked with a version suffix, the
// same rule for the name without it; last any entry equal to the name once
// both lose their suffixes, ignoring ASCII case (the first by byte order).
[[nodiscard]] std::optional<std::string> pick_image_entry(std::string_view name,
                                                          std::span<const std::string> entries);

} // namespace veltharion
