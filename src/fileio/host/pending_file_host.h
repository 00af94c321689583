// What the shared half of PendingFile asks of the POSIX and Windows halves;
// for the host room's own files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltharion::pending {

[[nodiscard]] long process_id();
// This system's mark in temporary names: the same for every process that
// can see this process by its id (one boot, one process-id space; on
// Windows one computer), different elsewhere. Eight hex digits.
[[nodiscard]] std::string_view process_tag();
// Whether process `pid` of this system is running (or may be: it is
// someone else's).
[[nodiscard]] bool process_alive(long pid);
// Removes `entry` of `folder` if it is a regular file of this user's,
// last written more than a minute ago; links are not followed.
void remove_leftover(const std::string& folder, const std::string& entry);
// All of `count` bytes to `fd`, across short writes and interruptions;
// false with errno set.
[[nodiscard]] bool write_all(int fd, const std::uint8_t* bytes, std::size_t count);

} // namespace veltharion::pending
