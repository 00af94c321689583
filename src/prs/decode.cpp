// The PRS decoder, dec_prs: the command walk in decode mode.
#include "prs.h"

#include "status.h"
#include "walk.h"

#include <cstdint>

using veltharion::prs::Mode;
using veltharion::prs::Walk;
using veltharion::prs::walk;

// The unchecked decoder. Entry assumptions: check_prs accepted the stream at
// src, which proved that every control bit and data byte the commands take,
// through the end marker, lies inside the stream, that no copy reaches
// before the first output byte, and so gave the decoded size; the caller made
// dst hold that many bytes. So walk() in decode mode tests nothing: it writes
// exactly the decoded size, each copy reading only bytes already written,
// and stops at the end marker.
std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst) {
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    Walk w{src, dst, 0, 0, 0};
    return walk<Mode::decode>(w, nullptr);
}
