// A VCDIFF patch applied to a disc image, for players who receive one:
//
//   veltharion-extract --apply PATCH --disc IMAGE -o OUT [-n] [-q]
#pragma once

#include "options.h"

namespace veltharion {

// Applies `options.apply` to the image `options.disc`, writing the patched
// image to the file `options.out_dir`, which takes its name only once
// complete. Returns the exit status: 0 (the file named on standard output,
// or kept under -n), 1 for a failure (said on standard error, and nothing
// written). Neither input is ever replaced.
[[nodiscard]] int apply_patch_command(const Options& options);

} // namespace veltharion
