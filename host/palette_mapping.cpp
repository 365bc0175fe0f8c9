#include "host/palette_mapping.h"

#include <climits>

namespace wpghost {

uint8_t NearestEntry(const std::vector<Rgb>& palette, int32_t r, int32_t g, int32_t b)
{
    int32_t best = INT32_MAX;
    uint8_t index = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        int32_t d = ColorDistance(r, g, b, palette[i]);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
            if (d == 0) {
                break;
            }
        }
    }
    return index;
}

uint8_t NearestCache::Find(Rgb c)
{
    uint32_t key = PackRgb(c);
    auto found = found_.find(key);
    if (found != found_.end()) {
        return found->second;
    }
    uint8_t index = NearestEntry(palette_, c.red, c.green, c.blue);
    found_.emplace(key, index);
    return index;
}

}  // namespace wpghost
