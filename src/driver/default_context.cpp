// The runs as the program without arguments makes them: the disc behind the
// typed drive letter, BMP files in the current folder, the console.
#include "driver.h"
#include "run_context.h"

#include "folder_disc.h"

#include <new>
#include <string>

namespace veltharion {
namespace {

template <class Run>
std::int32_t on_default_context(const char* drive, const char* operation, Run&& run) {
    if (drive == nullptr) {
        return ::errormes(ERR_ARG, operation);
    }
    try {
        DriveDisc disc{std::string(drive)};
        FileSink pictures{OutputSettings{}};
        const RunContext context{disc, pictures, console_messages(), no_observer()};
        return run(context);
    } catch (const std::bad_alloc&) {
        return ::errormes(ERR_MEMORY, operation);
    }
}

} // namespace
} // namespace veltharion

std::int32_t extract_staff(const char* drive) {
    return veltharion::on_default_context(drive, "extract_staff", [](const auto& context) {
        return veltharion::extract_staff(context);
    });
}

std::int32_t extract_hc_screen(const char* name, const std::uint8_t* stream) {
    return veltharion::on_default_context("", "extract_hc_screen", [&](const auto& context) {
        return veltharion::extract_hc_screen(context, name, stream);
    });
}

std::int32_t extract_title(const char* drive) {
    return veltharion::on_default_context(drive, "extract_title", [](const auto& context) {
        return veltharion::extract_title(context);
    });
}
