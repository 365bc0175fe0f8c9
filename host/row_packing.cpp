/*
 * Converts rows between one index a byte and the packed form, pixel by pixel except at 8 bits.
 */
#include "host/row_packing.h"

#include <cstring>

namespace wpghost {

int32_t PackedRowBytes(int32_t width, int32_t depth)
{
    switch (depth) {
    // Rounded up to whole bytes: 10 pixels take 17 / 8 = 2 bytes, and 5 pixels at 4 bits take 3.
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    default: return -1;
    }
}

void PackRow(const uint8_t* indices, int32_t width, int32_t depth, uint8_t* out)
{
    if (depth == 8) {
        if (width > 0) {  // a row of width 0 may have no buffer behind it
            std::memcpy(out, indices, static_cast<size_t>(width));
        }
        return;
    }
    // Pixels are ORed in below, so old bytes must go first.
    std::memset(out, 0, static_cast<size_t>(PackedRowBytes(width, depth)));
    for (int32_t x = 0; x < width; ++x) {
        if (depth == 1) {
            // Pixel 10 goes to byte 1, shifted by 5; the mask keeps a too large index off its
            // neighbours.
            out[x / 8] |= static_cast<uint8_t>((indices[x] & 1) << (7 - x % 8));
        } else {
            out[x / 2] |= static_cast<uint8_t>((indices[x] & 0x0F) << (x % 2 == 0 ? 4 : 0));
        }
    }
}

void UnpackRow(const uint8_t* row, int32_t width, int32_t depth, uint8_t* indices)
{
    for (int32_t x = 0; x < width; ++x) {
        switch (depth) {
        case 1: indices[x] = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: indices[x] = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F; break;
        default: indices[x] = row[x]; break;
        }
    }
}

}  // namespace wpghost
