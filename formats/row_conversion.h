// Turning a packed row, as the module delivers it, into an output file's row:
// either the packed bytes as they are (their bits optionally inverted, the
// bits past the last pixel cleared), or each pixel expanded through a table
// to 1 or 3 bytes: a grey level, RGB or BGR. The table holds, for each
// of the 256 byte values, the pixels that byte packs, so a row costs one
// table copy per byte.
#pragma once

#include <cstdint>
#include <vector>

#include "host/image.h"
#include "host/row_sink.h"

struct RowConversion {
    int32_t width = 0;
    int32_t depth = 0;            // 1, 4 or 8: the packed row's
    int32_t rowBytes = 0;         // the packed row's bytes
    int32_t pixelBytes = 0;       // 0: packed as it is; else bytes per output pixel (1 or 3)
    uint8_t invert = 0;           // packed: XOR applied to every byte (0 or 0xFF)
    uint8_t lastByteMask = 0xFF;  // packed: the bits of the last byte that hold pixels
    int32_t outputBytes = 0;      // bytes of a converted row
    std::vector<uint8_t> table;   // expanded: 256 entries of (pixels per byte x pixelBytes),
                                  // 3 and 6 bytes filled out to 4 and 8
};

// The row as it is, with invert (0 or 0xFF) applied.
void ConvertPacked(RowConversion* conversion, const wpghost::WpgPicture& picture, uint8_t invert);

// Each pixel as pixelBytes bytes: pixels[index] for every palette index.
void ConvertExpanded(RowConversion* conversion, const wpghost::WpgPicture& picture, int32_t pixelBytes,
                     const uint8_t (*pixels)[3]);

// out has room for outputBytes.
void ConvertRow(const RowConversion& conversion, const uint8_t* row, uint8_t* out);

// Whether all 2^depth palette entries are grey (red = green = blue).
bool PaletteIsGrey(const wpghost::WpgPicture& picture);

// Whether the palette is the grey scale of its depth, black to white
// (entry i at i x 255 / (2^depth - 1)), or with descending true that scale
// from white to black: then the packed indices are themselves grey levels,
// as they are or inverted.
bool PaletteIsGreyScale(const wpghost::WpgPicture& picture, bool descending);
