// Mapping colours to the nearest palette entry, plainly or with
// Floyd-Steinberg error diffusion. Integer arithmetic throughout.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/image.h"

// Weighted squared distance between two colours (red 2, green 4, blue 3).
inline int32_t ColorDistance(int32_t r1, int32_t g1, int32_t b1, Rgb c)
{
    int32_t dr = r1 - c.red, dg = g1 - c.green, db = b1 - c.blue;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Index of the nearest entry; ties go to the lower index.
uint8_t NearestEntry(const std::vector<Rgb>& palette, int32_t r, int32_t g, int32_t b);

// Nearest-entry search with a cache of the colours already looked up.
class NearestCache {
public:
    explicit NearestCache(const std::vector<Rgb>& palette) : palette_(palette) {}
    uint8_t Find(Rgb c);

private:
    const std::vector<Rgb>& palette_;
    std::unordered_map<uint32_t, uint8_t> found_;
};

// One index per pixel of image into palette (at most 256 entries).
std::vector<uint8_t> MapToPalette(const Image& image, const std::vector<Rgb>& palette, bool dither);

// Black-and-white: 1 where the pixel is white. With dither, the luminance
// error is diffused; otherwise luminance of 128 and above is white.
std::vector<uint8_t> MapToBlackWhite(const Image& image, bool dither);
