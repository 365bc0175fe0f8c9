#include "formats/row_conversion.h"

#include <cstring>

using namespace wpghost;

namespace {

int32_t PixelsPerByte(int32_t depth)
{
    return 8 / depth;
}

// The packed row's first whole bytes through the table, STRIDE bytes each
// from entries of ENTRY bytes. An entry wider than its stride (3 in 4, 6 in
// 8) is copied whole, one machine word, and the next pixel overwrites its
// tail; the last byte's pixels are copied at their own width, so nothing is
// written past the row.
template <int32_t STRIDE, int32_t ENTRY>
void ExpandBytes(const uint8_t* table, const uint8_t* row, int32_t count, uint8_t* out)
{
    if (count <= 0) {
        return;
    }
    for (int32_t i = 0; i < count - 1; ++i) {
        std::memcpy(out, table + row[i] * ENTRY, ENTRY);
        out += STRIDE;
    }
    std::memcpy(out, table + row[count - 1] * ENTRY, STRIDE);
}

// Table entries a word wide where a pixel's bytes fall just short of one.
int32_t EntryBytes(int32_t stride)
{
    return stride == 3 ? 4 : stride == 6 ? 8 : stride;
}

}  // namespace

void ConvertPacked(RowConversion* conversion, const WpgPicture& picture, uint8_t invert)
{
    conversion->width = picture.width;
    conversion->depth = picture.bitsPerPixel;
    conversion->rowBytes = picture.rowBytes;
    conversion->pixelBytes = 0;
    conversion->invert = invert;
    int32_t usedBits = (picture.width * picture.bitsPerPixel) % 8;
    conversion->lastByteMask = usedBits == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - usedBits));
    conversion->outputBytes = picture.rowBytes;
    conversion->table.clear();
}

void ConvertExpanded(RowConversion* conversion, const WpgPicture& picture, int32_t pixelBytes,
                     const uint8_t (*pixels)[3])
{
    conversion->width = picture.width;
    conversion->depth = picture.bitsPerPixel;
    conversion->rowBytes = picture.rowBytes;
    conversion->pixelBytes = pixelBytes;
    conversion->invert = 0;
    conversion->lastByteMask = 0xFF;
    conversion->outputBytes = picture.width * pixelBytes;
    const int32_t depth = picture.bitsPerPixel;
    const int32_t perByte = PixelsPerByte(depth);
    const int32_t stride = perByte * pixelBytes;
    const int32_t entryBytes = EntryBytes(stride);
    conversion->table.assign(static_cast<size_t>(256 * entryBytes), 0);
    for (int32_t value = 0; value < 256; ++value) {
        uint8_t* entry = &conversion->table[static_cast<size_t>(value * entryBytes)];
        for (int32_t k = 0; k < perByte; ++k) {
            // Pixels most significant bits first, as the file packs them.
            int32_t index = (value >> (8 - depth * (k + 1))) & ((1 << depth) - 1);
            std::memcpy(entry + k * pixelBytes, pixels[index], static_cast<size_t>(pixelBytes));
        }
    }
}

void ConvertRow(const RowConversion& conversion, const uint8_t* row, uint8_t* out)
{
    if (conversion.pixelBytes == 0) {
        const int32_t count = conversion.rowBytes;
        if (conversion.invert == 0) {
            std::memcpy(out, row, static_cast<size_t>(count));
        } else {
            for (int32_t i = 0; i < count; ++i) {
                out[i] = static_cast<uint8_t>(row[i] ^ conversion.invert);
            }
        }
        if (count > 0) {
            out[count - 1] &= conversion.lastByteMask;
        }
        return;
    }
    const int32_t perByte = PixelsPerByte(conversion.depth);
    const int32_t stride = perByte * conversion.pixelBytes;
    const int32_t whole = conversion.width / perByte;
    const uint8_t* table = conversion.table.data();
    switch (stride) {
    case 1: ExpandBytes<1, 1>(table, row, whole, out); break;
    case 2: ExpandBytes<2, 2>(table, row, whole, out); break;
    case 3: ExpandBytes<3, 4>(table, row, whole, out); break;
    case 6: ExpandBytes<6, 8>(table, row, whole, out); break;
    case 8: ExpandBytes<8, 8>(table, row, whole, out); break;
    default: ExpandBytes<24, 24>(table, row, whole, out); break;
    }
    // The pixels of a last byte that is only partly used.
    int32_t rest = conversion.width - whole * perByte;
    if (rest > 0) {
        std::memcpy(out + whole * stride, table + row[whole] * EntryBytes(stride),
                    static_cast<size_t>(rest * conversion.pixelBytes));
    }
}

bool PaletteIsGrey(const WpgPicture& picture)
{
    for (int32_t i = 0; i < (1 << picture.bitsPerPixel); ++i) {
        const Rgb& c = picture.palette[i];
        if (c.red != c.green || c.green != c.blue) {
            return false;
        }
    }
    return true;
}

bool PaletteIsGreyScale(const WpgPicture& picture, bool descending)
{
    const int32_t last = (1 << picture.bitsPerPixel) - 1;
    for (int32_t i = 0; i <= last; ++i) {
        int32_t level = (descending ? last - i : i) * 255 / last;
        const Rgb& c = picture.palette[i];
        if (c.red != level || c.green != level || c.blue != level) {
            return false;
        }
    }
    return true;
}
