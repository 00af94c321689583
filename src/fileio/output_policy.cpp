/*
 * Keeps the output policy in force and turns a picture's name into its output path under a policy;
 * scopes nest, each restoring the policy it found.
 */
#include "output_policy.h"

#include <filesystem>

namespace veltharion {
namespace {

// Not owned: a policy must outlive the scope that installed it.
const OutputPolicy* installed = nullptr;

constexpr std::string_view bmp_suffix = ".BMP";

} // namespace

const OutputPolicy* current_output_policy() {
    return installed;
}

ScopedOutputPolicy::ScopedOutputPolicy(const OutputPolicy& policy) : previous_(installed) {
    installed = &policy;
}

ScopedOutputPolicy::~ScopedOutputPolicy() {
    installed = previous_;
}

std::string output_path(const OutputPolicy& policy, std::string_view name) {
    std::string file(name);
    if (!policy.extension.empty()) {
        // Case matters: with ".png", "A.BMP" becomes "A.png" but "a.bmp" becomes "a.bmp.png".
        if (file.size() >= bmp_suffix.size() &&
            file.compare(file.size() - bmp_suffix.size(), bmp_suffix.size(), bmp_suffix) == 0) {
            file.resize(file.size() - bmp_suffix.size());
        }
        file += policy.extension;
    }
    if (policy.folder.empty()) {
        return file;
    }
    return (std::filesystem::path(policy.folder) / file).string();
}

} // namespace veltharion
