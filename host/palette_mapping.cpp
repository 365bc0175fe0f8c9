/*
 * Finds the closest palette entry by a linear search, and sizes the cache's tables for every
 * 24-bit colour with none known yet.
 */
#include "host/palette_mapping.h"

#include <climits>

namespace wpghost {

uint8_t NearestEntry(const std::vector<Rgb>& palette, int32_t r, int32_t g, int32_t b)
{
    // An empty palette leaves the result at 0.
    int32_t best = INT32_MAX;
    uint8_t index = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        int32_t d = ColorDistance(r, g, b, palette[i]);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
            // Nothing later can beat distance 0.
            if (d == 0) {
                break;
            }
        }
    }
    return index;
}

NearestCache::NearestCache(const std::vector<Rgb>& palette)
    : palette_(palette), entry_(size_t{1} << 24), known_((size_t{1} << 24) / 64, 0)
{
}

}  // namespace wpghost
