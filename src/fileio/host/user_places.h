// Folders of the user's own, for the program started by a drop in
// Explorer: where its pictures may go when not beside the disc.
#pragma once

#include <filesystem>
#include <string>

namespace veltharion {

// The user's Pictures folder (Windows); empty when the system names none,
// and on other systems.
[[nodiscard]] std::filesystem::path pictures_folder();

// The volume label of the drive whose root is `root` (Windows); empty when
// it has none, and on other systems.
[[nodiscard]] std::wstring volume_label(const std::filesystem::path& root);

// Whether `path` lies on a CD or DVD drive (Windows; false elsewhere).
[[nodiscard]] bool on_a_cd_drive(const std::filesystem::path& path);

// Makes `folder` and its parents unless it is a folder already; `made`
// tells whether this call made it. False when it cannot be made.
[[nodiscard]] bool make_folder(const std::filesystem::path& folder, bool& made);

// Whether `folder` holds a file, at any depth.
[[nodiscard]] bool holds_a_file(const std::filesystem::path& folder);

// Removes `folder` when it is empty; anything else stays.
void remove_empty_folder(const std::filesystem::path& folder);

} // namespace veltharion
