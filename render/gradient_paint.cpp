/*
 * Computes a colour for each pixel's centre in page space, from a gradient or from a repeating
 * tile. GradientShader reduces the point to a single number t and looks it up among the stops
 * through ColorAt; PatternShader reduces it to a tile cell.
 */
#include "render/gradient_paint.h"

#include "common/portable_math.h"

#include <cmath>

namespace {

// The difference is taken as int and may be negative: from 200 to 100 at t = 0.25 gives 175.
uint8_t Mix(uint8_t a, uint8_t b, double t)
{
    return static_cast<uint8_t>(DetFloor(a + (b - a) * t + 0.5));
}

}  // namespace

GradientShader::GradientShader(const RMatrix& pixelToPage, bool radial, RPoint start, RPoint end,
                               std::vector<GradientStop> stops)
    : pixelToPage_(pixelToPage), radial_(radial), start_(start), dx_(end.x - start.x), dy_(end.y - start.y),
      lengthSquared_(dx_ * dx_ + dy_ * dy_), stops_(std::move(stops))
{
}

Rgba GradientShader::ColorAt(double t) const
{
    if (stops_.empty()) {
        return Rgba{0, 0, 0, 0};
    }
    // The negation also sends a NaN t to the first colour.
    if (!(t > stops_.front().offset)) {
        return stops_.front().color;
    }
    // Relies on stops in ascending order of offset. Two stops at 0.5 make a hard edge: t = 0.5
    // still gets the first one's colour, anything above blends on from the second.
    for (size_t i = 1; i < stops_.size(); ++i) {
        const GradientStop& a = stops_[i - 1];
        const GradientStop& b = stops_[i];
        if (t <= b.offset) {
            const double span = b.offset - a.offset;
            const double u = span > 0 ? (t - a.offset) / span : 1.0;
            return Rgba{Mix(a.color.r, b.color.r, u), Mix(a.color.g, b.color.g, u), Mix(a.color.b, b.color.b, u),
                        Mix(a.color.a, b.color.a, u)};
        }
    }
    return stops_.back().color;
}

void GradientShader::Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const
{
    for (int32_t i = 0; i < count; ++i) {
        const RPoint p = Apply(pixelToPage_, RPoint{x + i + 0.5, y + 0.5});
        const double px = p.x - start_.x, py = p.y - start_.y;
        double t = 0;
        // When start and end coincide, t stays 0 for the whole shape. Otherwise, from (0, 0) to
        // (10, 0), the point (2.5, 7) has t = 0.25 along the line and about 0.74 radially.
        if (lengthSquared_ > 0) {
            t = radial_ ? std::sqrt((px * px + py * py) / lengthSquared_) : (px * dx_ + py * dy_) / lengthSquared_;
        }
        out[i] = ColorAt(t);
    }
}

PatternShader::PatternShader(const RMatrix& pixelToPage, uint32_t width, uint32_t height, double cell,
                             std::vector<Rgba> tile)
    : pixelToPage_(pixelToPage), width_(width), height_(height), cell_(cell), tile_(std::move(tile))
{
}

void PatternShader::Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const
{
    for (int32_t i = 0; i < count; ++i) {
        const RPoint p = Apply(pixelToPage_, RPoint{x + i + 0.5, y + 0.5});
        const double u = DetFloor(p.x / cell_), v = DetFloor(p.y / cell_);
        // Flooring, unlike truncation, also wraps cells left of or above the origin: with width 4,
        // u = -1 gives column 3.
        const double cu = u - width_ * DetFloor(u / width_), cv = v - height_ * DetFloor(v / height_);
        uint32_t col = static_cast<uint32_t>(cu), row = static_cast<uint32_t>(cv);
        col = col < width_ ? col : 0;
        row = row < height_ ? row : 0;
        out[i] = tile_[static_cast<size_t>(row) * width_ + col];
    }
}
