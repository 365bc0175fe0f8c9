// A picture drawn on an RGB raster, anti-aliased: paths filled and stroked,
// bitmaps through their matrices, texts in our stroke font (an
// approximation of the file's font: see render/stroke_font.h). The page is
// white unless the picture paints one. The same picture gives the same bytes
// from either build.
#pragma once

#include <cstdint>
#include <string>

#include "host/image.h"
#include "picture/picture.h"

constexpr int32_t RASTER_DEFAULT_DPI = 96;
constexpr int32_t MAX_RASTER_SIDE = 32768;
constexpr int64_t MAX_RASTER_PIXELS = int64_t{1} << 26;  // 192 MB of RGB

// The raster's size: width x height pixels when both are given, otherwise
// the page at dpi dots per inch (96 when 0).
struct RasterSize {
    int32_t dpi = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum class RenderStatus {
    Ok,
    NoPage,    // the picture's page has no usable size
    BadSize,   // a negative or zero size or dpi asked for
    TooLarge,  // more than MAX_RASTER_SIDE a side or MAX_RASTER_PIXELS in all
};

// What went wrong, in a few words ("the raster would be too large").
const char* RenderStatusText(RenderStatus status);

// The raster's pixel size for the picture and the request; Ok or why not.
RenderStatus RasterDimensions(const Picture& picture, const RasterSize& size, int32_t* width,
                              int32_t* height, int32_t* dpi);

// out becomes an RGB image (rows top first) with the resolution of the
// request (for width x height, the one the page's width gives).
RenderStatus RenderPictureRaster(const Picture& picture, const RasterSize& size, wpghost::Image* out);
