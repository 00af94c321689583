/*
 * Looks a name up and copies what its view holds from `offset` on, at most `size` bytes; status
 * and count tell a missing name, a failing file and a short read apart.
 */
#include "memory_disc.h"

namespace veltharion::test {

DiscRead MemoryDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                          std::uint64_t offset) {
    ++reads_;
    const auto it = files_.find(name);
    if (it == files_.end()) {
        return {DiscStatus::not_found, 0};
    }
    const File& file = it->second;
    if (file.unreadable) {
        return {DiscStatus::read_error, 0};
    }
    if (offset >= file.view.size()) {
        return {DiscStatus::ok, 0};
    }
    const std::size_t left = file.view.size() - static_cast<std::size_t>(offset);
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left, size));
    // Skipping the empty copy lets a caller probe with a null `dst` and `size` 0.
    if (count != 0) {
        std::memcpy(dst, file.view.data() + offset, count);
    }
    return {DiscStatus::ok, count};
}

std::string MemoryDisc::describe(std::string_view name) const {
    return prefix_ + std::string(name);
}

} // namespace veltharion::test
