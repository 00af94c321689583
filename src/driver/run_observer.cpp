#include "run_observer.h"

namespace veltharion {
namespace {

RunObserver* installed = nullptr;

} // namespace

RunObserver* current_run_observer() {
    return installed;
}

ScopedRunObserver::ScopedRunObserver(RunObserver& observer) : previous_(installed) {
    installed = &observer;
}

ScopedRunObserver::~ScopedRunObserver() {
    installed = previous_;
}

} // namespace veltharion
