// stb_image's code, compiled once for read_other_picture.
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image_config.h"
