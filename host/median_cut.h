// Palette design for images with more colours than a depth holds: median cut
// on the colour histogram, then a few rounds of k-means refinement. Integer
// arithmetic throughout, so every build gives the same palette.
#pragma once

#include <cstdint>
#include <vector>

#include "host/image.h"

namespace wpghost {

struct ColorCount {
    uint32_t rgb;    // PackRgb value
    uint32_t count;  // pixels of that colour
};

// At most maxColors entries (fewer when the histogram has fewer colours).
// The refinement runs on up to threads threads, with the same result.
std::vector<Rgb> MedianCutPalette(std::vector<ColorCount> histogram, int32_t maxColors, int32_t threads = 1);

}  // namespace wpghost
