// Strokes turned into polygons for the filler: each segment a quadrilateral,
// each join and cap its own small polygon, all wound the same way so that a
// non-zero fill of the lot is their union. Dash patterns cut the polyline
// into open pieces first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/raster_geometry.h"

enum class StrokeCap : uint8_t { Butt, Round, Square };
enum class StrokeJoin : uint8_t { Miter, Round, Bevel };

constexpr double MITER_LIMIT = 4.0;  // SVG's default, so both outputs agree
constexpr size_t MAX_DASHES = 20000;  // more dashes than this in one path: drawn solid

struct StrokeStyle {
    double width = 1;
    StrokeCap cap = StrokeCap::Butt;
    StrokeJoin join = StrokeJoin::Miter;
    std::vector<double> dashes;  // dash, gap, ...; empty or unusable = solid
    double tolerance = 0.1;      // how far round parts may stray, same units
};

// One flattened subpath: points in order; closed joins the last to the first.
struct Polyline {
    std::vector<RPoint> points;
    bool closed = false;
};

// Appends the stroke's polygons, to be filled non-zero.
void StrokePolylines(const std::vector<Polyline>& lines, const StrokeStyle& style, Contours* out);

// A disc as a polygon within tolerance of the circle; for round caps and joins.
void AddDisc(RPoint centre, double radius, double tolerance, Contours* out);
