/*
 * Presents an Image in memory as a RowSource, whose user pointer leads ReadImageRow back to the
 * image.
 */
#include "host/row_source.h"

#include <cstring>

#include "host/host_result.h"

namespace wpghost {

namespace {

int32_t ReadImageRow(void* user, int32_t row, uint8_t* pixels)
{
    const Image* image = static_cast<const Image*>(user);
    if (row < 0 || row >= image->height) {
        return HOST_RC_BAD_ROW;
    }
    // Rows lie one after another without padding, so row 2 of an RGB image 10 pixels wide starts
    // at byte 60.
    size_t bytes = static_cast<size_t>(image->width) * (image->kind == PixelKind::Rgb ? 3u : 1u);
    if (bytes > 0) {  // a row of width 0 has no pixels, and its buffers no address
        std::memcpy(pixels, image->pixels.data() + static_cast<size_t>(row) * bytes, bytes);
    }
    return RC_OK;
}

}  // namespace

RowSource ImageRowSource(const Image& image)
{
    RowSource source{};
    source.width = image.width;
    source.height = image.height;
    source.xResolution = image.xResolution;
    source.yResolution = image.yResolution;
    source.format = image.kind == PixelKind::Rgb ? RowFormat::Rgb : RowFormat::Indexed;
    source.palette = image.palette.data();
    // Entries past 256 are left out, as a one-byte index cannot name them.
    source.paletteSize = static_cast<int32_t>(image.palette.size() > 256 ? 256 : image.palette.size());
    source.readRow = ReadImageRow;
    // The cast only fits the void pointer; ReadImageRow takes the image as const again.
    source.user = const_cast<Image*>(&image);
    return source;
}

}  // namespace wpghost
