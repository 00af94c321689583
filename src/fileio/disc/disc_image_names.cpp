/*
 * Matches a requested file name against a directory listing in widening steps, from the folder
 * rule down to comparing both names without version suffixes.
 */
#include "disc_image_names.h"

#include "disc_path.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltharion {

std::string_view without_version(std::string_view name) {
    const std::size_t semicolon = name.rfind(';');
    if (semicolon == std::string_view::npos) {
        return name;
    }
    // Anything but digits after the last semicolon makes it part of the name; nothing after it
    // still counts as a suffix.
    for (const char c : name.substr(semicolon + 1)) {
        if (c < '0' || c > '9') {
            return name;
        }
    }
    name = name.substr(0, semicolon);
    // "README.;1" becomes "README"; a lone "." is kept.
    if (name.size() > 1 && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

std::optional<std::string> pick_image_entry(std::string_view name,
                                            std::span<const std::string> entries) {
    if (std::optional<std::string> entry = pick_disc_entry(name, entries)) {
        return entry;
    }
    const std::string_view bare = without_version(name);
    if (bare.empty()) {
        return std::nullopt;
    }
    // Equal sizes mean nothing was stripped, so the same search is not repeated.
    if (bare.size() != name.size()) {
        if (std::optional<std::string> entry = pick_disc_entry(bare, entries)) {
            return entry;
        }
    }
    std::optional<std::string> loose;
    for (const std::string& entry : entries) {
        if (equal_ignoring_ascii_case(without_version(entry), bare) && (!loose || entry < *loose)) {
            loose = entry;
        }
    }
    return loose;
}

} // namespace veltharion
