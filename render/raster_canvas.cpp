/*
 * Sizes the canvas and blends the fill over white, so a translucent fill still ends opaque: black
 * at alpha 128 gives 127.
 */
#include "render/raster_canvas.h"

void ResetCanvas(Canvas* canvas, int32_t width, int32_t height, Rgba fill)
{
    canvas->width = width;
    canvas->height = height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    canvas->rgb.resize(3 * pixels);
    uint8_t* p = canvas->rgb.data();
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        p[0] = 255;
        p[1] = 255;
        p[2] = 255;
        BlendPixel(p, fill, 255);
    }
}
