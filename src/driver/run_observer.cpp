/*
 * Supplies one shared observer that ignores what it is told, and tells from the chosen names which
 * run has pictures to make.
 */
#include "run_observer.h"
#include "run_context.h"

namespace veltharion {

RunObserver& no_observer() noexcept {
    static RunObserver nobody;
    return nobody;
}

bool PictureChoice::wants_staff() const {
    for (const std::string& name : names) {
        if (name.starts_with("STAFF")) {
            return true;
        }
    }
    return false;
}

bool PictureChoice::wants_title() const {
    for (const std::string& name : names) {
        // Names carry no ending, so the whole name must match.
        if (name == "TITLE") {
            return true;
        }
    }
    return false;
}

} // namespace veltharion
