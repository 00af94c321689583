// Disc sources for a disc given by path: a folder or a disc image.
//
// A folder is a mounted disc or a copy of its files. An image is an ISO 9660
// image of 2,048-byte sectors, a raw image of 2,352-byte sectors (Mode 1 or
// Mode 2 Form 1, as CD rippers write them; 2,336-byte Mode 2 images too), or
// a cue sheet naming such a raw image. The kind is told from the content, not
// from the file name's ending.
//
// The source serves the runs' disc names: "STAFFA.DAT" is the file of that
// name in the root directory. When that exact name is absent, the entry
// pick_image_entry chooses is taken, as on a mounted disc.
//
// describe() names a file where the user finds it:
//   folder: the folder path joined with the entry's name, e.g. "disc/staffa.dat";
//   image:  the image file and the entry's name inside it, without the
//           version suffix, e.g. "sample.iso (STAFFA.DAT)"; for a cue sheet
//           the image is the raw file it names, e.g. "rips/sample.bin (STAFFA.DAT)".
// A name that is absent is described with the name as asked for.
#pragma once

#include "disc.h"
#include "disc_host.h"
#include "host_file.h"
#include "iso_root.h"
#include "iso_sectors.h"
#include "output_place.h"
#include "status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltharion {

// A disc image opened for reading, for the runs and the rebuild alike: the
// image file kept open, where its sectors begin, their layout and the root
// directory. The one opener of images and cue sheets.
struct DiscImage {
    std::string sectors_file; // the image file: the path given, or the one the cue sheet names
    std::string cue_sheet;    // the sheet's path; empty when the image was given itself
    std::string cue_text;
    std::uint64_t base = 0;            // where the data track's INDEX 01 lies in the file
    std::shared_ptr<ByteSource> file;  // the image file: a host file, or one of the page's
    std::uint64_t file_size = 0;       // of the image file, when `regular`
    bool regular = false;              // a regular file (not a block device)
    std::shared_ptr<ByteSource> bytes; // its sectors, from `base` on
    SectorLayout layout{};
    RootListing root;
    std::string kind; // e.g. "raw image (2,352-byte sectors, Mode 1) named by a cue sheet"
    InputSet inputs;  // the image file, the sheet and every other file the sheet names
};

// How open_disc words a refusal when no style is given: English.
inline constexpr MessageStyle english_refusals{MessageLanguage::english, MessageEncoding::utf8,
                                               true};

// Opens the folder or disc image at `path`. On failure returns null and sets
// `error` to a one-line message that names `path`: in `style` when the path
// itself is refused (missing, empty, neither a folder nor a file), in
// English for what an image's structure tells. When `kind` is given it
// receives a short description of what was opened, e.g. "folder" or
// "raw image (2,352-byte sectors, Mode 1) named by a cue sheet".
[[nodiscard]] std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error,
                                                    std::string* kind = nullptr,
                                                    const MessageStyle& style = english_refusals);

// open_disc, telling what was opened in `kind`; an image's DiscImage goes
// to `image` when given (the source shares its bytes), a folder leaves it
// as it is.
[[nodiscard]] std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error,
                                                    DiscKind& kind, DiscImage* image = nullptr,
                                                    const MessageStyle& style = english_refusals);

// open_disc on the files of `host`: the page's, or the host's own.
[[nodiscard]] std::unique_ptr<DiscSource> open_disc(DiscHost& host, const std::string& path,
                                                    std::string& error, DiscKind& kind,
                                                    DiscImage* image = nullptr,
                                                    const MessageStyle& style = english_refusals);

class FileSet;

// What to open of the files a user gave at once: the one file; else the
// first whose start reads as a cue sheet (or a TOC file, to be refused);
// else the set itself as a folder of the disc's files (".").
[[nodiscard]] std::string disc_path_of_set(FileSet& set);

// The image a cue sheet at `sheet_path` names as `named`: relative to the
// sheet's folder. Sheets made on other systems may differ in case from the
// file beside them, which is then taken.
[[nodiscard]] std::string image_of_cue_sheet(const std::string& sheet_path,
                                             const std::string& named);
[[nodiscard]] std::string image_of_cue_sheet(DiscHost& host, const std::string& sheet_path,
                                             const std::string& named);

} // namespace veltharion
