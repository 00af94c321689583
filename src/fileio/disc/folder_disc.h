// Disc sources over the host's file system: a drive letter's folder, a
// folder given by path, and the one reader both use.
#pragma once

#include "disc.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltharion {

// Reads up to `size` bytes of the file at `path` from `offset`. A folder, a
// FIFO or a device in a file's place is a read error (it would fail, or keep
// the open or the read waiting for ever); a file that cannot be opened is
// not_found.
[[nodiscard]] DiscRead read_host_file(const std::string& path, std::uint8_t* dst,
                                      std::uint32_t size, std::uint64_t offset);

// The entry of `folder` that stands for the disc name `name`: the exact name
// when it exists, else the one pick_image_entry chooses from the listing
// (disc folders often show names in lower case or with a ";1" suffix).
[[nodiscard]] std::optional<std::string> find_in_folder(const std::string& folder,
                                                        std::string_view name);

// A folder given by path: a mounted disc or a copy of its files. Files are
// found under the absolute path, so that a later change of the working
// folder does not lose the disc; messages name the entry found under the
// folder as given ("disc/staffa.dat").
class FolderDisc final : public DiscSource {
  public:
    FolderDisc(std::string given, std::string absolute);

    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override;
    [[nodiscard]] std::string describe(std::string_view name) const override;
    // The folder and every file in it.
    void add_inputs(InputSet& inputs) const override;

  private:
    std::string given_;
    std::string folder_;
};

// Whether the drive-root prefix ("Q:\\") names a drive letter that the
// system has no drive for. Only on Windows, and only where no
// VELTHARION_DRIVE_<LETTER> leads the letter to a folder; elsewhere a
// missing folder shows as its files not found.
[[nodiscard]] bool names_no_drive(std::string_view prefix);

// The disc behind the drive-root prefix that the console dialogue gives
// ("Q:\"): the file `prefix` + name, found as file_in finds any path
// (host_path, disc_path.h), and named so in messages ("Q:\STAFFA.DAT").
class DriveDisc final : public DiscSource {
  public:
    explicit DriveDisc(std::string prefix) : prefix_(std::move(prefix)) {}

    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override;
    [[nodiscard]] std::string describe(std::string_view name) const override;

  private:
    std::string prefix_;
};

} // namespace veltharion
