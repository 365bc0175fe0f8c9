// A bitmap as a shader: each pixel's centre is mapped back into the bitmap;
// enlarged bitmaps are sampled bilinearly between texel centres (clamped at
// the edges, so nothing bleeds in from outside), reduced ones averaged over
// a grid of up to 4 x 4 such samples spread over the pixel's footprint. The
// bitmap's outline itself is filled by the coverage filler, which gives its
// edges their anti-aliasing.
#pragma once

#include <cstdint>
#include <vector>

#include "render/raster_canvas.h"
#include "render/raster_geometry.h"

struct BitmapView {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 3;            // 3: RGB, 4: RGBA (straight alpha)
    const uint8_t* pixels = nullptr;  // width * channels bytes a row, top first
};

class BitmapShader : public Shader {
public:
    // pixelToBitmap maps canvas pixel space to bitmap pixel space.
    BitmapShader(const BitmapView& bitmap, const RMatrix& pixelToBitmap);
    void Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const override;

private:
    // Premultiplied colour, 0 to 255 a channel, at (u, v) of bitmap space.
    void Sample(double u, double v, double* rgba) const;

    BitmapView bitmap_;
    RMatrix map_;
    int32_t grid_;  // samples per side of a pixel
};

// The outline of the bitmap (its four corners through bitmapToPixel).
Contour BitmapOutline(const BitmapView& bitmap, const RMatrix& bitmapToPixel);
