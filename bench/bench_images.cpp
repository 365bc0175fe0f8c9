/*
 * Generates the benchmark images by arithmetic alone. MakeImage works out the packed row size,
 * allocates the rows and hands them to the generator for the kind: the photos sample Field through
 * Level, noise takes its bytes straight from Next, and the document draws strokes from a state
 * seeded per text line. The order of the Next calls is part of the result, so adding or dropping
 * one changes the pixels that follow.
 */
#include "bench/bench_images.h"

#include <algorithm>
#include <cmath>

namespace {

// A xorshift generator: a nonzero state never becomes zero, but a zero state would stay zero for
// good.
uint32_t Next(uint32_t* state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// A smooth field in 0..1 over the plane; scale stretches it.
double Field(int32_t x, int32_t y, double scale)
{
    double u = x / scale, v = y / scale;
    // The amplitudes add up to 0.22 + 0.2 + 0.06 = 0.48, so the field stays within 0.02 to 0.98.
    return 0.5 + 0.22 * std::sin(u / 173.0 + 1.7 * std::sin(v / 251.0)) +
           0.2 * std::cos(v / 137.0 - u / 389.0) + 0.06 * std::sin((u + v) / 41.0);
}

// The field at levels 0..maxLevel, moved one level up or down with the
// given chance in a thousand.
int32_t Level(int32_t x, int32_t y, double scale, int32_t maxLevel, uint32_t noisePerMille,
              uint32_t* state)
{
    int32_t level = static_cast<int32_t>(Field(x, y, scale) * (maxLevel + 0.99));
    uint32_t r = Next(state);
    // One draw serves both decisions: the chance comes from bit 8 upward and the direction from
    // bit 0. The draw is made even when the level does not move.
    if ((r >> 8) % 1000 < noisePerMille) {
        level += (r & 1) != 0 ? 1 : -1;
    }
    // Noise can push level 0 to -1 or level 15 to 16, and 16 would spill out of a 4-bit pixel.
    return std::clamp(level, 0, maxLevel);
}

void MakePhoto8(BenchImage* image, uint32_t* state)
{
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = &image->rows[static_cast<size_t>(y) * image->rowBytes];
        for (int32_t x = 0; x < image->width; ++x) {
            row[x] = static_cast<uint8_t>(Level(x, y, 4.0, 255, 80, state));
        }
    }
}

void MakePhoto4(BenchImage* image, uint32_t* state)
{
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = &image->rows[static_cast<size_t>(y) * image->rowBytes];
        for (int32_t x = 0; x < image->width; x += 2) {
            int32_t left = Level(x, y, 0.5, 15, 30, state);
            // The left pixel goes into the high nibble. An odd width leaves the last low nibble 0
            // and makes no draw for it.
            int32_t right = x + 1 < image->width ? Level(x + 1, y, 0.5, 15, 30, state) : 0;
            row[x / 2] = static_cast<uint8_t>(left << 4 | right);
        }
    }
}

// Lines of "characters": up to four vertical strokes each, which rows of the
// line switch on and off, in words with wider gaps, inside page margins.
void MakeDocument1(BenchImage* image)
{
    const int32_t width = image->width;
    const int32_t margin = width / 12;
    constexpr int32_t LINE_PITCH = 44, TEXT_HEIGHT = 26, CHARACTER_GAP = 3;
    // The spare columns cover the padding bits of the last byte, up to 7 past the width. No stroke
    // reaches them, so they come out white.
    std::vector<uint8_t> ink(static_cast<size_t>(width) + 32);
    for (int32_t y = 0; y < image->height; ++y) {
        std::fill(ink.begin(), ink.end(), 0);
        int32_t line = y / LINE_PITCH, inLine = y % LINE_PITCH;
        // The top and bottom margins also derive from the width: an image 40000 wide and 2 high
        // has a margin of 3333 and gets no ink.
        if (inLine < TEXT_HEIGHT && y >= margin / 2 && y < image->height - margin / 2) {
            // Seeding from the line number on every pixel row makes all rows of a text line repeat
            // the same words, characters and shapes; only the stroke test below varies with
            // inLine. The image's variant plays no part here.
            uint32_t state = static_cast<uint32_t>(line) * 2654435761u + 7;
            for (int32_t x = margin; x < width - margin;) {
                int32_t wordLength = 40 + static_cast<int32_t>(Next(&state) % 160);
                for (int32_t cx = x; cx < x + wordLength && cx < width - margin;) {
                    int32_t characterWidth = 10 + static_cast<int32_t>(Next(&state) % 8);
                    uint32_t shape = Next(&state);
                    for (int32_t k = 0; k < 4; ++k) {
                        int32_t strokeX = cx + k * characterWidth / 4;
                        int32_t strokeWidth = 2 + static_cast<int32_t>((shape >> (k * 3)) % 2);
                        // A set bit among 12 to 15 keeps stroke k on for the whole text height.
                        // Otherwise it is on where the sum modulo 26 is below 8; as 7 and 26 share
                        // no factor, that is 8 of a line's 26 rows.
                        bool on = ((shape >> (12 + k)) & 1) != 0 ||
                                  (inLine * 7 + k * 3 + static_cast<int32_t>(shape >> 20)) % TEXT_HEIGHT <
                                      TEXT_HEIGHT / 3;
                        for (int32_t j = 0; on && j < strokeWidth && strokeX + j < width; ++j) {
                            ink[static_cast<size_t>(strokeX + j)] = 1;
                        }
                    }
                    cx += characterWidth + CHARACTER_GAP;
                }
                x += wordLength + 30 + static_cast<int32_t>(Next(&state) % 30);
            }
        }
        // A set bit is white: the page is 0xFF bytes, strokes clear bits.
        uint8_t* row = &image->rows[static_cast<size_t>(y) * image->rowBytes];
        for (int32_t b = 0; b < image->rowBytes; ++b) {
            uint8_t value = 0xFF;
            for (int32_t j = 0; j < 8; ++j) {
                if (ink[static_cast<size_t>(b * 8 + j)] != 0) {
                    // The leftmost pixel is the highest bit: ink in columns 0 and 7 alone gives
                    // 0x7E.
                    value = static_cast<uint8_t>(value & ~(0x80 >> j));
                }
            }
            row[b] = value;
        }
    }
}

}  // namespace

const char* KindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Photo8: return "photo8";
    case ImageKind::Document1: return "document1";
    case ImageKind::Photo4: return "photo4";
    case ImageKind::Noise8: return "noise8";
    }
    return "?";
}

int32_t KindDepth(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Document1: return 1;
    case ImageKind::Photo4: return 4;
    default: return 8;
    }
}

void FullSize(ImageKind kind, int32_t* width, int32_t* height)
{
    *width = *height = kind == ImageKind::Document1 ? 20000 : 8000;
}

BenchImage MakeImage(ImageKind kind, int32_t width, int32_t height, uint32_t variant)
{
    BenchImage image{kind, width, height, KindDepth(kind), 0, {}};
    // Partial bytes round up: a width of 1003 takes 126 bytes at 1 bit, 502 at 4 bits and 1003 at
    // 8.
    image.rowBytes = image.bitsPerPixel == 1 ? (width + 7) / 8
                     : image.bitsPerPixel == 4 ? (width + 1) / 2
                                               : width;
    image.rows.resize(static_cast<size_t>(image.rowBytes) * static_cast<size_t>(height));
    // The added 1 keeps variant 0 from seeding Next with zero.
    uint32_t state = variant * 2654435761u + 1;
    switch (kind) {
    case ImageKind::Photo8: MakePhoto8(&image, &state); break;
    case ImageKind::Document1: MakeDocument1(&image); break;
    case ImageKind::Photo4: MakePhoto4(&image, &state); break;
    case ImageKind::Noise8:
        for (uint8_t& b : image.rows) b = static_cast<uint8_t>(Next(&state) >> 24);
        break;
    }
    return image;
}
