// Extraction driver: status codes, the error reporter and the two extraction runs.
#pragma once

#include "status.h"

#include <cstdint>

// The two runs take the drive-root prefix ("Q:\") and return 0 or -1.
[[nodiscard]] std::int32_t extract_staff(const char* drive);
[[nodiscard]] std::int32_t extract_hc_screen(const char* name, const std::uint8_t* stream);
[[nodiscard]] std::int32_t extract_title(const char* drive);
