// A VCDIFF patch applied to a disc image, for players who receive one:
//
//   veltharion-extract --apply PATCH [--disc] IMAGE -o OUT [-n] [-q]
#pragma once

#include "messages.h"
#include "options.h"

namespace veltharion {

// Applies `options.patch` (of Mode::apply) to the image `options.disc`,
// writing the patched image to the file `options.out_dir`, which takes its
// name only once complete; its lines in `style`. Returns exit_done (the
// file named on standard output, or kept under -n) or exit_failure (said on
// standard error, and nothing written). Neither input is ever replaced.
[[nodiscard]] int apply_patch_command(const Options& options, const MessageStyle& style);

} // namespace veltharion
