/*
 * Fills the 256 palette entries in a fixed order with one running index. The base colours are
 * copied as full bytes, while the grey ramp and the hue rings are stored as levels from 0 to 63
 * that Levels and Expand scale up. The order must be kept, since picture data names colours by
 * position.
 */
#include "picture/default_palette.h"

#include <cstdint>

namespace {

constexpr uint8_t BASE_COLOURS[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x7F}, {0x00, 0x7F, 0x00}, {0x00, 0x7F, 0x7F},
    {0x7F, 0x00, 0x00}, {0x7F, 0x00, 0x7F}, {0x7F, 0x3F, 0x00}, {0x7F, 0x7F, 0x7F},
    {0xC0, 0xC0, 0xC0}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};

// Six-bit levels.
constexpr uint8_t GREY_RAMP[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

constexpr uint8_t RING_LEVELS[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// Scales 0..63 to 0..255 by repeating the top two bits at the bottom: 63 gives 252 + 3 = 255, and
// 32 gives 128 + 2 = 130.
uint8_t Expand(uint8_t level) { return static_cast<uint8_t>(4 * level + (level >> 4)); }

PictureColor Levels(uint8_t r, uint8_t g, uint8_t b)
{
    PictureColor colour;
    colour.r = Expand(r);
    colour.g = Expand(g);
    colour.b = Expand(b);
    return colour;
}

}  // namespace

void FillDefaultPalette(PictureColor palette[256])
{
    int index = 0;
    for (const auto& rgb : BASE_COLOURS) {
        palette[index].r = rgb[0];
        palette[index].g = rgb[1];
        palette[index].b = rgb[2];
        palette[index].a = 255;
        ++index;
    }
    for (uint8_t level : GREY_RAMP) {
        palette[index++] = Levels(level, level, level);
    }
    // Each ring walks the hue circle from blue: red rises, blue falls, green
    // rises, red falls, blue rises, green falls: 5 + 4 + 4 + 4 + 4 + 3 entries.
    for (const auto& L : RING_LEVELS) {
        for (int i = 0; i <= 4; ++i) palette[index++] = Levels(L[i], L[0], L[4]);
        for (int i = 3; i >= 0; --i) palette[index++] = Levels(L[4], L[0], L[i]);
        for (int i = 1; i <= 4; ++i) palette[index++] = Levels(L[4], L[i], L[0]);
        for (int i = 3; i >= 0; --i) palette[index++] = Levels(L[i], L[4], L[0]);
        for (int i = 1; i <= 4; ++i) palette[index++] = Levels(L[0], L[4], L[i]);
        // Stops at 1, because 0 would repeat the ring's first colour.
        for (int i = 3; i >= 1; --i) palette[index++] = Levels(L[0], L[i], L[4]);
    }
    // Starts at 16 + 16 + 9 * 24 = 248, leaving 8 entries.
    while (index < 256) {
        palette[index++] = PictureColor{};
    }
}
