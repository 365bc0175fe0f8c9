// Reading JPEG files whole: the file is checked first (jpeg_check.h), then
// decoded by the bundled image library, whose every buffer starts zeroed.
// Grey images come as palette indices over 256 greys, colour (YCbCr, and
// CMYK as the library turns it) as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

// False with error set when the file is damaged or not a JPEG file the
// tool reads. image->width and height are set once the size is known; when
// the pixels do not fit in memory, throws std::bad_alloc.
bool ReadJpeg(const std::vector<uint8_t>& file, wpghost::Image* image, std::string* error);
