// The raster being drawn: RGB, 8 bits a channel, rows top first, opaque.
// Every colour lands on it by source-over compositing of a straight
// (not premultiplied) RGBA colour, with the coverage of the pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // 3 * width * height
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A canvas of the size filled with one opaque colour.
void ResetCanvas(Canvas* canvas, int32_t width, int32_t height, Rgba fill);

// Source-over of colour with weight coverage (0 to 255) times its alpha.
inline void BlendPixel(uint8_t* pixel, Rgba color, uint32_t coverage)
{
    // weight / 65025 of the colour over (65025 - weight) / 65025 of what is there.
    const uint32_t weight = coverage * color.a;
    if (weight == 0) {
        return;
    }
    if (weight == 65025) {
        pixel[0] = color.r;
        pixel[1] = color.g;
        pixel[2] = color.b;
        return;
    }
    const uint32_t keep = 65025 - weight;
    pixel[0] = static_cast<uint8_t>((pixel[0] * keep + color.r * weight + 32512) / 65025);
    pixel[1] = static_cast<uint8_t>((pixel[1] * keep + color.g * weight + 32512) / 65025);
    pixel[2] = static_cast<uint8_t>((pixel[2] * keep + color.b * weight + 32512) / 65025);
}

// What fills a shape: one colour, or a colour for each pixel from a shader.
class Shader {
public:
    virtual ~Shader() = default;
    // Colours of the count pixels from (x, y) rightwards, at their centres.
    virtual void Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const = 0;
};

struct Paint {
    Rgba color;                      // when shader is null
    const Shader* shader = nullptr;  // borrowed
};
