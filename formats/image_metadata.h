// What the tool reads from files beside their pixels: a JPEG's EXIF
// orientation (and turning an image to it), and the number of frames of a
// GIF.
#pragma once

#include <cstdint>
#include <vector>

#include "host/image.h"

// The EXIF orientation of a JPEG file, 1 to 8; 1 (as stored) when it has
// none or an invalid one.
int32_t JpegOrientation(const std::vector<uint8_t>& file);

// Turns or mirrors an image stored at orientation so that it shows upright
// (2: mirrored left to right, 3: turned half round, 4: mirrored top to
// bottom, 5: transposed, 6: turned a quarter clockwise, 7: transversed, 8:
// turned a quarter anticlockwise). Throws std::bad_alloc.
void ApplyOrientation(wpghost::Image* image, int32_t orientation);

// The number of images in a GIF file (0 for anything else).
int32_t GifFrameCount(const std::vector<uint8_t>& file);
