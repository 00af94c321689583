#include "host_disc.h"

#include "disc_path.h"
#include "stdio_file.h"

#include <climits>
#include <filesystem>
#include <system_error>

namespace veltharion {

DiscRead HostDiscSource::read(std::string_view path, std::uint8_t* dst, std::uint32_t size,
                              std::uint64_t offset) {
    const std::string host = host_path(path);
    // A FIFO or a device in a file's place would keep the open or the read
    // waiting for ever: it cannot be read, like a folder there.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(host, error).type();
    if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket ||
        type == std::filesystem::file_type::character ||
        type == std::filesystem::file_type::block) {
        return {DiscStatus::read_error, 0};
    }
    const StdioFile file{std::fopen(host.c_str(), "rb")};
    if (!file) {
        return {DiscStatus::not_found, 0};
    }
    // fseek takes a long; an offset beyond it lies past the end of any file.
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) {
        return {DiscStatus::ok, 0};
    }
    // The positioning is not examined: past the end the read simply comes up empty.
    std::fseek(file.get(), static_cast<long>(offset), SEEK_SET);
    const std::size_t count = std::fread(dst, 1, size, file.get());
    // A short count is the end of the file unless the stream says it failed
    // (a folder in the file's place, an I/O error on the disc).
    if (count < size && std::ferror(file.get()) != 0) {
        return {DiscStatus::read_error, static_cast<std::uint32_t>(count)};
    }
    return {DiscStatus::ok, static_cast<std::uint32_t>(count)};
}

DiscSource& host_disc_source() {
    static HostDiscSource source;
    return source;
}

} // namespace veltharion
