// The disc source over image bytes, read by the project's own bounded
// ISO 9660 reader.
#pragma once

#include "disc.h"
#include "iso_root.h"
#include "iso_sectors.h"

#include <memory>
#include <string>

namespace veltharion {

class InputSet;

// Finds the ISO 9660 file system in `image` (2,048-, 2,352- or 2,336-byte
// sectors, told from the content) and reads its root directory. On failure
// false with `error` set to a message without the image's name.
[[nodiscard]] bool read_file_system(ByteSource& image, SectorLayout& layout, RootListing& root,
                                    std::string& error);

// The disc source over image bytes whose file system read_file_system
// found. Messages name files as "DISPLAY (NAME)"; `inputs` are the host
// files behind the bytes, which add_inputs tells.
[[nodiscard]] std::unique_ptr<DiscSource> image_disc_source(std::shared_ptr<ByteSource> image,
                                                            const SectorLayout& layout,
                                                            RootListing root, std::string display,
                                                            const InputSet* inputs);

// Both over image bytes from elsewhere (memory, for fuzz targets and other
// front ends). `kind`, when given, receives the sector layout found, and
// `layout` the layout itself.
[[nodiscard]] std::unique_ptr<DiscSource> open_iso_image(std::unique_ptr<ByteSource> image,
                                                         const std::string& display,
                                                         std::string& error, std::string* kind,
                                                         SectorLayout* layout = nullptr);

} // namespace veltharion
