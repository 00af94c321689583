// The default disc source: files of the host's file system, found through
// host_path (disc_path.h).
#pragma once

#include "disc.h"

namespace veltharion {

class HostDiscSource final : public DiscSource {
  public:
    DiscRead read(std::string_view path, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override;
};

// The one host source, in force while no other is installed.
DiscSource& host_disc_source();

} // namespace veltharion
