// Shaders of a gradient and of a tiled pattern, evaluated at each pixel's
// centre in page space. Gradients pad: before the first stop the first
// colour, after the last the last, as SVG's default spread does.
#pragma once

#include <vector>

#include "render/raster_canvas.h"
#include "render/raster_geometry.h"

struct GradientStop {
    double offset = 0;
    Rgba color;
};

class GradientShader : public Shader {
public:
    // radial false: t runs from start (0) to end (1) along the line between
    // them; true: t is the distance from start over that to end.
    GradientShader(const RMatrix& pixelToPage, bool radial, RPoint start, RPoint end,
                   std::vector<GradientStop> stops);
    void Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const override;
    Rgba ColorAt(double t) const;

private:
    RMatrix pixelToPage_;
    bool radial_;
    RPoint start_;
    double dx_, dy_, lengthSquared_;
    std::vector<GradientStop> stops_;
};

// A tile of width x height colours, one tile pixel per cell x cell page
// units, repeated from the page's origin.
class PatternShader : public Shader {
public:
    PatternShader(const RMatrix& pixelToPage, uint32_t width, uint32_t height, double cell,
                  std::vector<Rgba> tile);
    void Shade(int32_t x, int32_t y, int32_t count, Rgba* out) const override;

private:
    RMatrix pixelToPage_;
    uint32_t width_, height_;
    double cell_;
    std::vector<Rgba> tile_;
};
