// A source of an image's rows, for a save that never holds the whole image:
// the save asks for one row at a time, top first, and may go over the rows
// more than once (to learn the image's colours before it writes them).
//
//   RowSource source;
//   source.width = w; source.height = h; source.format = RowFormat::Rgb;
//   source.readRow = MyReadRow;   // fills row `row` of my image
//   source.user = &myImage;
//   SaveWpgRows(&session, source, "out.wpg", SaveOptions{1, true}, nullptr);
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/image.h"
#include "host/target_check.h"

namespace wpghost {

enum class RowFormat : int32_t {
    Rgb = 0,      // three bytes a pixel: red, green, blue
    Indexed = 1,  // one byte a pixel: an index into the source's palette
};

struct RowSource {
    int32_t width;
    int32_t height;
    int32_t xResolution;    // dots per inch
    int32_t yResolution;
    RowFormat format;
    const Rgb* palette;     // Indexed: the colours the indices name
    int32_t paletteSize;    // at most 256; an index at or past it reads as black
    // Fills pixels with image row `row` (3 * width or width bytes). Rows are
    // asked for top first, one after the other; asking for row 0 again
    // begins another pass over the image. Returns RC_OK, or a failure code
    // that ends the save and is passed on (HOST_RC_SOURCE_FAILED when the
    // source keeps its own account of what went wrong).
    int32_t (*readRow)(void* user, int32_t row, uint8_t* pixels);
    void* user;
};
// Checked on the 32-bit targets; any other stops at host/target_check.h.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(RowSource, width) == 0 && sizeof(RowSource::width) == 4);
static_assert(offsetof(RowSource, height) == 4 && sizeof(RowSource::height) == 4);
static_assert(offsetof(RowSource, xResolution) == 8 && sizeof(RowSource::xResolution) == 4);
static_assert(offsetof(RowSource, yResolution) == 12 && sizeof(RowSource::yResolution) == 4);
static_assert(offsetof(RowSource, format) == 16 && sizeof(RowSource::format) == 4);
static_assert(offsetof(RowSource, palette) == 20 && sizeof(RowSource::palette) == sizeof(void*));
static_assert(offsetof(RowSource, paletteSize) == 20 + sizeof(void*) && sizeof(RowSource::paletteSize) == 4);
static_assert(offsetof(RowSource, readRow) == 24 + sizeof(void*) && sizeof(RowSource::readRow) == sizeof(void*));
static_assert(offsetof(RowSource, user) == 24 + 2 * sizeof(void*) && sizeof(RowSource::user) == sizeof(void*));
static_assert(sizeof(RowSource) == 24 + 3 * sizeof(void*));
#endif

// A source over an image in memory, which must outlive it.
RowSource ImageRowSource(const Image& image);

// Bytes of one source row.
inline size_t SourceRowBytes(const RowSource& source)
{
    return static_cast<size_t>(source.width) * (source.format == RowFormat::Rgb ? 3u : 1u);
}

}  // namespace wpghost
