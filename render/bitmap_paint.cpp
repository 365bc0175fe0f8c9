/*
 * Colours canvas pixels from a bitmap and supplies the outline to fill with them. The constructor
 * derives the number of samples a pixel gets from the scale of the map; Shade maps each sample
 * point into the bitmap, has Sample blend the four texels around it, and averages the results.
 * Colour stays premultiplied through both sums and is divided by alpha once, at the end, because
 * Rgba holds straight colour.
 */
#include "render/bitmap_paint.h"

#include "common/portable_math.h"

#include <cmath>

BitmapShader::BitmapShader(const BitmapView& bitmap, const RMatrix& pixelToBitmap)
    : bitmap_(bitmap), map_(pixelToBitmap)
{
    // How many texels one canvas pixel spans, along either axis.
    const double spanX = std::sqrt(map_.a * map_.a + map_.b * map_.b);
    const double spanY = std::sqrt(map_.c * map_.c + map_.d * map_.d);
    const double span = std::fmax(spanX, spanY);
    // Rounding up keeps samples no more than one texel apart until the cap is reached: a span of
    // 2.3 gives 3, so 9 samples a pixel, while 4 and beyond stay at 16.
    grid_ = span <= 1 ? 1 : span >= 4 ? 4 : static_cast<int32_t>(std::ceil(span));
}

void BitmapShader::Sample(double u, double v, double* rgba) const
{
    const int32_t w = static_cast<int32_t>(bitmap_.width), h = static_cast<int32_t>(bitmap_.height);
    // Texel centres sit at i + 0.5.
    double fx = Min(Max(u - 0.5, 0.0), w - 1.0);
    double fy = Min(Max(v - 0.5, 0.0), h - 1.0);
    // For u = 2.25, fx is 1.75, so texels 1 and 2 weigh 0.25 and 0.75. On the last texel x1 falls
    // back to x0, which keeps the read inside the row.
    const int32_t x0 = static_cast<int32_t>(DetFloor(fx)), y0 = static_cast<int32_t>(DetFloor(fy));
    const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
    const double tx = fx - x0, ty = fy - y0;
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const double wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    const size_t stride = static_cast<size_t>(bitmap_.width) * bitmap_.channels;
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const double weight = wx[i] * wy[j];
            const uint8_t* p = bitmap_.pixels + static_cast<size_t>(ys[j]) * stride +
                               static_cast<size_t>(xs[i]) * bitmap_.channels;
            if (bitmap_.channels == 4) {
                // Weighting by alpha keeps the colour of a fully transparent texel out of the
                // blend.
                const double alpha = p[3] * (1.0 / 255.0);
                rgba[0] += weight * p[0] * alpha;
                rgba[1] += weight * p[1] * alpha;
                rgba[2] += weight * p[2] * alpha;
                rgba[3] += weight * p[3];
            } else {
                rgba[0] += weight * p[0];
                rgba[1] += weight * p[1];
                rgba[2] += weight * p[2];
                rgba[3] += weight * 255.0;
            }
        }
    }
}

void BitmapShader::Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const
{
    const int32_t n = grid_;
    for (int32_t i = 0; i < count; ++i) {
        double sum[4] = {0, 0, 0, 0};
        for (int32_t sy = 0; sy < n; ++sy) {
            for (int32_t sx = 0; sx < n; ++sx) {
                // The samples sit at the middles of an n x n grid: 0.25 and 0.75 for n = 2, the
                // pixel's centre for n = 1.
                const RPoint p = Apply(map_, RPoint{x + i + (sx + 0.5) / n, y + (sy + 0.5) / n});
                double s[4];
                Sample(p.x, p.y, s);
                for (int k = 0; k < 4; ++k) {
                    sum[k] += s[k];
                }
            }
        }
        const double samples = n * n;
        const double alpha = sum[3] / samples;
        Rgba c;
        c.a = static_cast<uint8_t>(DetFloor(alpha + 0.5));
        // Zero alpha leaves nothing to divide by, so the colour stays at Rgba's default zeros.
        // Otherwise a premultiplied 60 at alpha 127.5 becomes 120; Min catches rounding that lands
        // above 255.
        if (alpha > 0) {
            c.r = static_cast<uint8_t>(Min(255.0, DetFloor(sum[0] / samples * 255.0 / alpha + 0.5)));
            c.g = static_cast<uint8_t>(Min(255.0, DetFloor(sum[1] / samples * 255.0 / alpha + 0.5)));
            c.b = static_cast<uint8_t>(Min(255.0, DetFloor(sum[2] / samples * 255.0 / alpha + 0.5)));
        }
        out[i] = c;
    }
}

// The corners follow one another round the bitmap, so joining each to the next, and the last to
// the first, gives a closed outline.
Contour BitmapOutline(const BitmapView& bitmap, const RMatrix& bitmapToPixel)
{
    const double w = bitmap.width, h = bitmap.height;
    return Contour{Apply(bitmapToPixel, RPoint{0, 0}), Apply(bitmapToPixel, RPoint{w, 0}),
                   Apply(bitmapToPixel, RPoint{w, h}), Apply(bitmapToPixel, RPoint{0, h})};
}
