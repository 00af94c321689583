// Scratch memory of the image transforms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltharion {

// One block of scratch memory, taken in the constructor and given back in the
// destructor, so that every path out of a transform releases it. A request
// that cannot be met leaves the block empty: test ok() before use.
class Scratch {
  public:
    explicit Scratch(std::size_t size) noexcept;
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] bool ok() const noexcept { return data_ != nullptr; }
    [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }

  private:
    std::uint8_t* data_;
};

} // namespace veltharion
