// The host's in-memory image: either one palette index per pixel or three
// bytes (red, green, blue) per pixel, rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wpghost {

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const Rgb&) const = default;
};

enum class PixelKind { Indexed, Rgb };

constexpr int32_t DEFAULT_RESOLUTION = 96;  // dots per inch when a file has none

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t xResolution = DEFAULT_RESOLUTION;
    int32_t yResolution = DEFAULT_RESOLUTION;
    PixelKind kind = PixelKind::Rgb;
    std::vector<Rgb> palette;     // Indexed: the colours the indices name
    std::vector<uint8_t> pixels;  // Indexed: width * height; Rgb: 3 * width * height
    int32_t fileDepth = 0;        // bits per pixel of the file it was loaded from, 0 if none
};

// The colour of pixel i; an index outside the palette reads as black.
inline Rgb PixelColor(const Image& image, size_t i)
{
    if (image.kind == PixelKind::Rgb) {
        const uint8_t* p = &image.pixels[3 * i];
        return Rgb{p[0], p[1], p[2]};
    }
    uint8_t index = image.pixels[i];
    return index < image.palette.size() ? image.palette[index] : Rgb{0, 0, 0};
}

inline uint32_t PackRgb(Rgb c)
{
    return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

inline Rgb UnpackRgb(uint32_t v)
{
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Integer luminance, 0 to 255 (weights 299, 587, 114).
inline int32_t Luminance(Rgb c)
{
    return (299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000;
}

}  // namespace wpghost
