// A picture as an SVG document: paths as <path> (fill rule, pen width,
// caps, joins, dashes), gradients as SVG gradients, patterns as <pattern>
// tiles, bitmaps as embedded PNG <image>s (data: URIs) through their
// matrices, texts as <text> with the file's font name, size, weight, style,
// alignment, matrix and colour. The viewBox is the page in the file's
// units; width and height are the page in inches.
#pragma once

#include <string>

#include "picture/picture.h"
#include "render/raster_renderer.h"

struct SvgOptions {
    int32_t decimals = 2;  // of coordinates and lengths, in page units
};

// out gets the whole document; Ok, or NoPage when the page has no size.
RenderStatus RenderPictureSvg(const Picture& picture, const SvgOptions& options, std::string* out);
