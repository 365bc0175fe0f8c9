// Mapping colours to the nearest palette entry, plainly or with
// Floyd-Steinberg error diffusion a row at a time. Integer arithmetic
// throughout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/image.h"

namespace wpghost {

// Weighted squared distance between two colours (red 2, green 4, blue 3).
inline int32_t ColorDistance(int32_t r1, int32_t g1, int32_t b1, Rgb c)
{
    int32_t dr = r1 - c.red, dg = g1 - c.green, db = b1 - c.blue;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Index of the nearest entry; ties go to the lower index.
uint8_t NearestEntry(const std::vector<Rgb>& palette, int32_t r, int32_t g, int32_t b);

// Nearest-entry search that remembers every colour it has looked up: a
// table of an entry for each of the 2^24 colours (16 MiB) and a bit for
// each that says whether it is known yet (2 MiB), both taken when the cache
// is made (throws std::bad_alloc). Dithering asks for millions of
// different colours, for which a table beats any map.
class NearestCache {
public:
    explicit NearestCache(const std::vector<Rgb>& palette);
    uint8_t Find(Rgb c)
    {
        const uint32_t key = PackRgb(c);
        uint64_t& word = known_[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if ((word & bit) == 0) {
            entry_[key] = NearestEntry(palette_, c.red, c.green, c.blue);
            word |= bit;
        }
        return entry_[key];
    }

private:
    const std::vector<Rgb>& palette_;
    std::vector<uint8_t> entry_;
    std::vector<uint64_t> known_;
};

// Floyd-Steinberg over rows scanned in alternating directions, even rows
// left to right. It keeps only the error carried into this row and the
// next: per pixel and channel, times 16, with one pixel of room either side.
struct ErrorDiffusion {
    int32_t width = 0;
    std::vector<int32_t> current;
    std::vector<int32_t> next;
};

template <int Channels>
void StartDiffusion(ErrorDiffusion* diffusion, int32_t width)
{
    diffusion->width = width;
    diffusion->current.assign((static_cast<size_t>(width) + 2) * Channels, 0);
    diffusion->next.assign(diffusion->current.size(), 0);
}

// Row y (rows in order from 0): values holds Channels bytes per pixel.
// pick(corrected, chosen) maps the corrected channel values to an index and
// writes the chosen entry's values to chosen.
template <int Channels, typename Pick>
void DiffuseRow(ErrorDiffusion* diffusion, int32_t y, const uint8_t* values, uint8_t* indices, Pick pick)
{
    const int32_t width = diffusion->width;
    const bool forward = y % 2 == 0;
    const int32_t step = forward ? 1 : -1;
    std::vector<int32_t>& current = diffusion->current;
    std::vector<int32_t>& next = diffusion->next;
    std::fill(next.begin(), next.end(), 0);
    for (int32_t n = 0; n < width; ++n) {
        const int32_t x = forward ? n : width - 1 - n;
        const size_t at = static_cast<size_t>(x + 1) * Channels;
        int32_t value[Channels];
        for (int32_t k = 0; k < Channels; ++k) {
            int32_t v = values[static_cast<size_t>(x) * Channels + k] + current[at + k] / 16;
            value[k] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        int32_t chosen[Channels];
        indices[x] = pick(value, chosen);
        for (int32_t k = 0; k < Channels; ++k) {
            int32_t e = value[k] - chosen[k];
            const size_t ahead = static_cast<size_t>(x + 1 + step) * Channels + k;
            const size_t behind = static_cast<size_t>(x + 1 - step) * Channels + k;
            current[ahead] += 7 * e;
            next[behind] += 3 * e;
            next[at + k] += 5 * e;
            next[ahead] += e;
        }
    }
    current.swap(next);
}

}  // namespace wpghost
