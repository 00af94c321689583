// The one configuration of stb_image, for its implementation and its users:
// pictures from memory only, no floating-point formats, sides bounded as
// the other readers bound them.
#pragma once

#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 65535
#include <stb_image.h>
