// A small stroke font of our own for the raster: printable ASCII drawn as
// straight strokes on a 5 x 10 grid, so that text shows where it belongs
// and in about its size. An approximation: its shapes and advances are
// nobody's real font (a fixed advance of 0.6 em), and characters outside
// ASCII draw as '?'.
#pragma once

#include <string>
#include <vector>

#include "render/stroker.h"

struct StrokeText {
    std::vector<Polyline> lines;  // in text space: x along the baseline, y down, em = size
    double advance = 0;           // the whole line's width
    double strokeWidth = 0;
};

constexpr double FONT_ADVANCE = 0.6;      // em per character
constexpr double FONT_STROKE = 0.08;      // em, regular
constexpr double FONT_BOLD_STROKE = 0.13; // em, bold

// The text (UTF-8) at size em, its baseline starting at x = 0; italic
// slants it by a fifth.
StrokeText LayOutText(const std::string& text, double size, bool bold, bool italic);
