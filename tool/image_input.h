// Reading PNG, BMP, JPEG, GIF (its first frame), TGA and PNM files into the
// host's image: RGB, with any transparency laid over white, and the file's
// resolution where it records one, else 96 dpi.
#pragma once

#include <string>

#include "host/image.h"

bool ReadImageFile(const std::string& path, Image* image, std::string* message);
