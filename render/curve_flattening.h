// Cubic Bezier curves to straight lines, within a given distance.
#pragma once

#include "render/raster_geometry.h"

// Appends the points after p0 of a polyline that stays within tolerance of
// the curve p0 p1 p2 p3 (Wang's bound on the number of equal parameter
// steps; at most MAX_CURVE_STEPS of them). The last point appended is p3.
void FlattenCubic(RPoint p0, RPoint p1, RPoint p2, RPoint p3, double tolerance, std::vector<RPoint>* out);

constexpr int MAX_CURVE_STEPS = 256;

// The number of steps FlattenCubic takes.
int CubicSteps(RPoint p0, RPoint p1, RPoint p2, RPoint p3, double tolerance);
