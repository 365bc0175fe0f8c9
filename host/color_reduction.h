// Converting the host's image to a depth the module writes: a palette of at
// most 2^depth entries and one index per pixel.
//
// - An image with no more colours than the depth holds keeps its colours
//   and pixels exactly (at 1 bit: when they are black and white).
// - Otherwise, at 4 and 8 bits: a median-cut palette, pixels mapped to the
//   nearest entry or dithered; at 1 bit: black and white by a luminance
//   threshold or dithering. An image of exactly two colours at 1 bit maps
//   its darker colour to black and the lighter to white.
#pragma once

#include <cstdint>
#include <vector>

#include "host/image.h"

struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> palette;     // at most 2^depth entries, at least one
    std::vector<uint8_t> indices; // width * height, rows top first
    bool exact = false;           // every pixel kept its colour
    int32_t sourceColors = 0;     // distinct colours of the image
};

// depth: 1, 4 or 8. Throws std::bad_alloc when memory runs out.
IndexedImage ReduceColors(const Image& image, int32_t depth, bool dither);
