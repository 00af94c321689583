// File input and output as the extraction runs use them: the disc-file reader
// and the BMP writer, and the disc sources and picture sinks they work
// through. Each lives in its own room (disc/, picture/); this header keeps
// the one name the runs have always included.
#pragma once

#include "bmp_out.h"
#include "disc.h"
#include "file_in.h"
#include "picture_sink.h"
#include "status.h"
