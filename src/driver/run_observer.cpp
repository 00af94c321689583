#include "run_observer.h"

namespace veltharion {

RunObserver& no_observer() noexcept {
    static RunObserver nobody;
    return nobody;
}

} // namespace veltharion
