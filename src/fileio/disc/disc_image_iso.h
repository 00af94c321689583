// The disc source over an image file, read by the project's own bounded
// ISO 9660 reader.
#pragma once

#include "disc.h"
#include "iso_sectors.h"

#include <memory>
#include <string>

namespace veltharion {

// Opens the ISO 9660 file system in the image at `image_path` (2,048-,
// 2,352- or 2,336-byte sectors, told from the content) and reads its root
// directory. Messages name files as "DISPLAY (NAME)". `kind`, when given,
// receives the sector layout found, and `layout` the layout itself. On failure returns null and
// sets `error` to a message without the image's name.
[[nodiscard]] std::unique_ptr<DiscSource> open_iso_image(const std::string& image_path,
                                                         const std::string& display,
                                                         std::string& error, std::string* kind,
                                                         SectorLayout* layout = nullptr);

// The same over image bytes from elsewhere (memory, for fuzz targets).
[[nodiscard]] std::unique_ptr<DiscSource> open_iso_image(std::unique_ptr<ImageBytes> image,
                                                         const std::string& display,
                                                         std::string& error, std::string* kind,
                                                         SectorLayout* layout = nullptr);

} // namespace veltharion
