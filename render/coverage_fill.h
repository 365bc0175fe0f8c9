// Filling polygons with exact anti-aliasing: every edge adds, to the cells
// of the rows it crosses, the signed area it sweeps to its right; a running
// sum along each row then gives each pixel's winding coverage (0 to 1 for a
// simple shape). Non-zero clamps its magnitude to 1, even-odd folds it into
// a triangle wave (exact inside and along single edges; where two edges
// share a pixel, as close as coverage without sub-pixel geometry gets).
// Work and memory go with the shape's box on the canvas, in bands of rows.
#pragma once

#include "render/raster_canvas.h"
#include "render/raster_geometry.h"

enum class FillRule { EvenOdd, NonZero };

// Contours in pixel space (x right, y down, pixel (i, j) covers
// [i, i+1] x [j, j+1]); whatever lies off the canvas is clipped. Contours
// with a point that is not finite are left out.
void FillContours(Canvas* canvas, const Contours& contours, FillRule rule, const Paint& paint);

// The coverage (0 to 255) of each pixel, row by row, that FillContours
// would composite: for tests and for masks.
void CoverageOf(int32_t width, int32_t height, const Contours& contours, FillRule rule,
                std::vector<uint8_t>* coverage);
