/*
 * Holds the one process-wide source pointer; guards save and restore it, so nested guards must end
 * in reverse order.
 */
#include "disc.h"

#include "host_disc.h"

namespace veltharion {
namespace {

DiscSource* installed = nullptr;

} // namespace

DiscSource& current_disc_source() {
    // With nothing installed, the host source answers.
    return installed != nullptr ? *installed : host_disc_source();
}

ScopedDiscSource::ScopedDiscSource(DiscSource& source) : previous_(installed) {
    installed = &source;
}

ScopedDiscSource::~ScopedDiscSource() {
    installed = previous_;
}

} // namespace veltharion
