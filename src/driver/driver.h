// Extraction driver: status codes, the error reporter and the two extraction runs.
#pragma once

#include "status.h"

#include <cstdint>

// The runs on the program's own context: the disc files behind the
// drive-root prefix `drive` ("Q:\"), BMP files in the current folder, the
// console. Each returns 0 or -1. (run_context.h has the runs on any context.)
[[nodiscard]] std::int32_t extract_staff(const char* drive);
[[nodiscard]] std::int32_t extract_hc_screen(const char* name, const std::uint8_t* stream);
[[nodiscard]] std::int32_t extract_title(const char* drive);
