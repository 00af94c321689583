/*
 * Recognises a cue sheet given where an image was expected and words a line naming the image file
 * it refers to; whatever cannot be read or parsed as one yields an empty string.
 */
#include "apply_hint.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_image.h"
#include "disc_image_cue.h"

#include <vector>

namespace veltharion {

std::string cue_sheet_hint(ByteSource& image, std::uint64_t size, DiscHost& host,
                           const std::string& path, const MessageStyle& style) {
    constexpr std::uint64_t sheet_limit = 64 * 1024;
    // The size test comes before the allocation, so a full disc image is never loaded into memory
    // just for this.
    if (size == 0 || size > sheet_limit) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!image.read_at(0, bytes)) {
        return {};
    }
    const std::string text(bytes.begin(), bytes.end());
    CueSheet sheet;
    std::string why;
    if (!looks_like_cue_sheet(text) || !parse_cue_sheet(text, sheet, why)) {
        return {};
    }
    return words(texts::apply_cue_sheet, style, {path, image_of_cue_sheet(host, path, sheet.file)});
}

} // namespace veltharion
