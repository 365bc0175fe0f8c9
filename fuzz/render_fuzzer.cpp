// Renderer fuzzer: the input is a WPG file; whatever picture the reader makes
// of it (with small limits, and also after a failure, from what it read
// before) goes through both renderers. The raster must have its size and the
// same bytes a second time, the SVG must be whole, and both must agree on
// whether the page can be drawn.
#include <cstdio>
#include <cstdlib>

#include "picture/picture_reader.h"
#include "render/raster_renderer.h"
#include "render/svg_renderer.h"

using namespace wpghost;

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "render_fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PictureLimits limits;
    limits.maxObjects = 2000;
    limits.maxSegments = 20000;
    limits.maxPixels = 1u << 18;
    limits.maxNesting = 16;
    Picture picture;
    PictureReport report;
    ReadPicture(data, size, limits, &picture, &report);

    // A small raster, so that each input costs little.
    const RasterSize small{0, 48, 36};
    Image first;
    const RenderStatus status = RenderPictureRaster(picture, small, &first);
    Require(status == RenderStatus::Ok || status == RenderStatus::NoPage, "a raster refused for another reason");
    if (status == RenderStatus::Ok) {
        Require(first.width == 48 && first.height == 36 && first.pixels.size() == 48u * 36u * 3u,
                "a raster of the wrong size");
        Image second;
        Require(RenderPictureRaster(picture, small, &second) == RenderStatus::Ok && second.pixels == first.pixels,
                "a second raster that differs");
    }
    std::string svg;
    const RenderStatus svgStatus = RenderPictureSvg(picture, SvgOptions{}, &svg);
    Require(svgStatus == status, "the renderers disagree about the page");
    if (svgStatus == RenderStatus::Ok) {
        Require(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "an SVG that does not end");
    }
    return 0;
}
