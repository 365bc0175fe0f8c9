/*
 * Parses a BMP's headers, masks and colour table once, then hands out rows top first as palette
 * indices or RGB bytes. OpenBmp must succeed before ReadBmpRow, which takes rows in rising order
 * and may start over at row 0. Uncompressed rows come from a block of stored rows that LoadBlock
 * refills and ConvertRow unpacks; RLE rows are decoded through an index that IndexRle builds when
 * the first row is asked for. A failure leaves its text in the reader's error, and from then on
 * ReadBmpRow refuses all rows.
 */
#include "formats/bmp_reader.h"

#include <bit>
#include <climits>
#include <cstring>
#include <new>

#include "formats/image_resolution.h"

using namespace wpghost;

namespace {

constexpr int32_t MAX_SIDE = 65535;
constexpr size_t BLOCK_BYTES = 1 << 20;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Keeps the first error when one is already set, and returns false so that callers can fail in one
// statement.
bool Fail(BmpReader* r, const std::string& what)
{
    if (r->error.empty()) {
        r->error = "damaged BMP file: " + what;
    }
    return false;
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | (Le16(p + 2) << 16);
}

// Blends with white; the 127 rounds to the nearest value. Black (0) at alpha 128 gives (0 + 255 *
// 127 + 127) / 255 = 127.
uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A channel under its mask, scaled to 8 bits; 255 for an empty mask.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0) {
        return 255;
    }
    int shift = std::countr_zero(mask);
    uint32_t field = mask >> shift;
    // 64 bits, since a mask may be up to 32 bits wide and its value is multiplied by 255. With
    // mask 0x7C00 the top is 31, and a field of 16 becomes (16 * 255 + 15) / 31 = 132.
    uint64_t top = field;  // the field's largest value
    uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// Goes once over the RLE codes, checking them, and notes where each stored
// row's codes begin (and at which column). Runs past the end of a row are
// cut there (ImageMagick pads odd rows with one pixel more).
bool IndexRle(BmpReader* r)
{
    try {
        // Rows start out marked as having no codes; those a move jumps over keep the mark and
        // decode to index 0.
        r->rleRows.assign(static_cast<size_t>(r->height), RleRowStart{RLE_NO_CODES, 0});
    } catch (const std::bad_alloc&) {
        return Fail(r, "not enough memory for the index of RLE rows");
    }
    SeekBytes(r->input, r->dataOffset);
    const bool four = r->compression == BI_RLE4;
    uint64_t x = 0;
    int64_t y = 0;  // stored row: 0 is the bottom
    auto rowError = [&](const char* what) {
        return Fail(r, std::string(what) + " (stored row " + std::to_string(y + 1) + " of " +
                           std::to_string(r->height) + ")");
    };
    for (;;) {
        // Noted before the code is read, and only on the first visit to a row. The column matters
        // after a move: from column 10 of row 0, a move by 5 and 2 makes row 2 start at column 15,
        // while row 1 stays unmarked.
        if (y < r->height && r->rleRows[static_cast<size_t>(y)].offset == RLE_NO_CODES) {
            r->rleRows[static_cast<size_t>(y)] = RleRowStart{BytePosition(r->input), x};
        }
        int count = ReadByte(r->input), code = ReadByte(r->input);
        if (count < 0 || code < 0) {
            // Data that stops without an end-of-bitmap code is accepted once all rows have been
            // ended.
            return y >= r->height || rowError("the RLE data ends early");
        }
        if (count > 0) {
            if (y >= r->height) return rowError("an RLE run past the last row");
            // The column is not checked against the width here; DecodeRleRow drops what lies
            // beyond it.
            x += static_cast<uint64_t>(count);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            int dx = ReadByte(r->input), dy = ReadByte(r->input);
            if (dx < 0 || dy < 0) return rowError("the RLE data ends early");
            x += static_cast<uint64_t>(dx);
            y += dy;
            // y may equal the height, as it does after the last row's end code; only pixels placed
            // there are an error.
            if (y > r->height) return rowError("an RLE move past the image");
        } else {
            const size_t n = static_cast<size_t>(code);
            if (y >= r->height) return rowError("RLE pixels past the last row");
            uint8_t bytes[256];
            // Literal pixels take half a byte each in RLE4 and are padded to an even count of
            // bytes: 5 pixels take 3 bytes, padded to 4. At most 255 pixels follow a code, so 256
            // bytes are enough.
            const size_t stored = four ? (n + 1) / 2 : n;
            const size_t padded = stored + stored % 2;  // to a 16-bit boundary
            if (ReadBytes(r->input, bytes, padded) != padded) return rowError("the RLE data ends early");
            x += n;
        }
    }
}

// Decodes stored row s from the codes IndexRle found for it into out
// (width indices; what no code covers is index 0).
bool DecodeRleRow(BmpReader* r, int64_t s, uint8_t* out)
{
    const uint64_t w = static_cast<uint32_t>(r->width);
    std::memset(out, 0, static_cast<size_t>(w));
    const RleRowStart start = r->rleRows[static_cast<size_t>(s)];
    if (start.offset == RLE_NO_CODES) {
        return true;
    }
    SeekBytes(r->input, start.offset);
    const bool four = r->compression == BI_RLE4;
    uint64_t x = start.x;
    for (;;) {
        int count = ReadByte(r->input), code = ReadByte(r->input);
        if (count < 0 || code < 0) {
            // IndexRle has already read these codes to their end, so running out here means that
            // the input no longer gives the same bytes.
            return Fail(r, "the RLE data changed while it was read");
        }
        if (count > 0) {
            // The test against w keeps writes inside out, while the codes are still consumed. RLE4
            // alternates the two halves of the byte, high half first: count 3 with code 0x12 gives
            // 1, 2, 1.
            for (int i = 0; i < count && x < w; ++i, ++x) {
                out[x] = four ? static_cast<uint8_t>(i % 2 == 0 ? code >> 4 : code & 0x0F) : static_cast<uint8_t>(code);
            }
        } else if (code == 0 || code == 1) {
            return true;
        } else if (code == 2) {
            int dx = ReadByte(r->input), dy = ReadByte(r->input);
            if (dx < 0 || dy < 0) return Fail(r, "the RLE data changed while it was read");
            // A move to a higher row ends this one; the row it lands on has its own entry in the
            // index.
            if (dy > 0) return true;
            x += static_cast<uint64_t>(dx);
        } else {
            const size_t n = static_cast<size_t>(code);
            uint8_t bytes[256];
            const size_t stored = four ? (n + 1) / 2 : n;
            const size_t padded = stored + stored % 2;
            if (ReadBytes(r->input, bytes, padded) != padded) return Fail(r, "the RLE data changed while it was read");
            // The bytes are all read before any are dropped at the width, so that the next code is
            // found at its right place.
            for (size_t i = 0; i < n && x < w; ++i, ++x) {
                out[x] = four ? static_cast<uint8_t>(i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F) : bytes[i];
            }
        }
    }
}

// Loads the block of stored rows that holds stored row s.
bool LoadBlock(BmpReader* r, int64_t s)
{
    int32_t rows = static_cast<int32_t>(BLOCK_BYTES / r->stride);
    if (rows < 1) rows = 1;
    if (rows > r->height) rows = r->height;
    // Rows are asked for top first: bottom up, the block ends at s.
    int64_t first = r->topDown ? s : s - rows + 1;
    // Near either end of the image the block is shifted to stay inside it, so it may load some
    // rows a second time but still holds s.
    if (first < 0) first = 0;
    if (first + rows > r->height) first = r->height - rows;
    try {
        r->block.resize(static_cast<size_t>(rows) * r->stride);
    } catch (const std::bad_alloc&) {
        return Fail(r, "not enough memory for a row");
    }
    SeekBytes(r->input, r->dataOffset + static_cast<uint64_t>(first) * r->stride);
    // A short read is no error here: blockBytes records how much arrived, and ReadBmpRow fails
    // only for a row that is not fully there.
    r->blockBytes = ReadBytes(r->input, r->block.data(), r->block.size());
    r->blockFirst = first;
    r->blockRows = rows;
    return true;
}

// Writes one byte a pixel up to 8 bits and three (red, green, blue) above that, so out must have
// room for width or 3 * width bytes.
void ConvertRow(const BmpReader& r, const uint8_t* row, uint8_t* out)
{
    const int32_t w = r.width;
    switch (r.bitCount) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0.
        for (int32_t x = 0; x < w; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
        break;
    case 4:
        for (int32_t x = 0; x < w; ++x) out[x] = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        break;
    case 8:
        std::memcpy(out, row, static_cast<size_t>(w));
        break;
    case 24:
        // The file stores blue, green, red; the output is red, green, blue.
        for (int32_t x = 0; x < w; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
        break;
    default: {  // 16 and 32, by the masks
        const bool wide = r.bitCount == 32;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t pixel = wide ? Le32(row + 4 * x) : Le16(row + 2 * x);
            uint8_t alpha = r.masks[3] != 0 ? Channel(pixel, r.masks[3]) : 255;
            for (int k = 0; k < 3; ++k) out[3 * x + k] = OverWhite(Channel(pixel, r.masks[k]), alpha);
        }
        break;
    }
    }
}

}  // namespace

// Expects a fresh reader: compression, resolution, masks and palette size are set only when the
// header calls for them, and otherwise keep their initial values.
bool OpenBmp(BmpReader* r, ByteInput* input)
{
    r->input = input;
    SeekBytes(input, 0);
    uint8_t head[14 + 124 + 16] = {};
    // 18 bytes reach just past the header-size field, which decides how much more to read.
    size_t got = ReadBytes(input, head, 18);
    if (got < 2 || head[0] != 'B' || head[1] != 'M') {
        r->error = "not a BMP file";
        return false;
    }
    if (got < 18) return Fail(r, "the headers are cut short");
    r->dataOffset = Le32(head + 10);
    const uint32_t headerSize = Le32(head + 14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 16 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 64 && headerSize != 108 && headerSize != 124) {
        return Fail(r, "an unknown header size of " + std::to_string(headerSize) + " bytes");
    }
    // The size is one of those listed above, so the subtraction cannot wrap and at most 124 header
    // bytes go into head.
    if (ReadBytes(input, head + 18, headerSize - 4) != headerSize - 4) return Fail(r, "the headers are cut short");
    const uint8_t* info = head + 14;
    int64_t height;
    // The 12-byte header has 16-bit sides and its bit count at offset 10; the longer ones have
    // 32-bit sides and the bit count at 14.
    if (core) {
        r->width = static_cast<int32_t>(Le16(info + 4));
        height = static_cast<int16_t>(Le16(info + 6));
        r->bitCount = Le16(info + 10);
    } else {
        r->width = static_cast<int32_t>(Le32(info + 4));
        height = static_cast<int32_t>(Le32(info + 8));
        r->bitCount = Le16(info + 14);
        // A 16-byte header ends before the compression field, so its pixels count as uncompressed.
        if (headerSize >= 40) {
            r->compression = Le32(info + 16);
            int32_t x = static_cast<int32_t>(Le32(info + 24)), y = static_cast<int32_t>(Le32(info + 28));
            if (x > 0 && y > 0) {
                r->xResolution = PixelsPerMetreToDpi(x);
                r->yResolution = PixelsPerMetreToDpi(y);
            }
        }
    }
    const uint32_t b = r->bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
        return Fail(r, std::to_string(b) + " bits a pixel");
    }
    const uint32_t c = r->compression;
    const bool bitFields = c == BI_BITFIELDS || c == BI_ALPHABITFIELDS;
    // RLE8 goes only with 8 bits, RLE4 only with 4, bit fields only with 16 or 32. In the 64-byte
    // OS/2 header the values above 2 have other meanings, so they are refused.
    bool fits = c == BI_RGB || (c == BI_RLE8 && b == 8) || (c == BI_RLE4 && b == 4) || (bitFields && (b == 16 || b == 32));
    if (!fits || (headerSize == 64 && c > BI_RLE4)) {
        return Fail(r, "compression " + std::to_string(c) + " with " + std::to_string(b) +
                           " bits a pixel (uncompressed, RLE8, RLE4 and bit fields are read)");
    }
    // INT32_MIN is refused because its negation does not fit the 32-bit height.
    if (r->width <= 0 || height == 0 || height == INT32_MIN) {
        return Fail(r, "a width or height of 0 or less");
    }
    r->topDown = height < 0;
    r->height = static_cast<int32_t>(height < 0 ? -height : height);
    if (r->topDown && (c == BI_RLE8 || c == BI_RLE4)) {
        return Fail(r, "RLE rows stored top down");
    }
    // This limit also bounds the stride, at 262140 bytes for 32-bit pixels. The error is set
    // directly, as the file is not damaged.
    if (r->width > MAX_SIDE || r->height > MAX_SIDE) {
        r->error = "image too large for WPG (" + std::to_string(r->width) + "x" + std::to_string(r->height) +
                   "; at most 65535 pixels a side)";
        return false;
    }

    // Masks: in the header from 52 bytes on, else behind a 40-byte header.
    uint64_t paletteOffset = 14 + headerSize;
    if (bitFields) {
        // A 52-byte header holds only three masks; if a fourth is expected, it stays 0 from the
        // zeroed fields, which means opaque.
        const uint32_t count = c == BI_ALPHABITFIELDS || headerSize >= 56 ? 4 : 3;
        uint8_t fields[16] = {};
        if (headerSize >= 52) {
            std::memcpy(fields, info + 40, headerSize >= 56 ? 16 : 12);
        } else {
            if (ReadBytes(input, fields, 4 * count) != 4 * count) return Fail(r, "the bit-field masks are cut short");
            paletteOffset += 4 * count;
        }
        for (uint32_t k = 0; k < count; ++k) r->masks[k] = Le32(fields + 4 * k);
        if (r->masks[0] == 0 && r->masks[1] == 0 && r->masks[2] == 0) return Fail(r, "bit-field masks of 0");
    } else if (b == 16) {
        // Without bit fields, 16-bit pixels have 5 bits a channel, and 32-bit pixels 8 bits. The
        // alpha mask stays 0, so their spare bits are ignored.
        r->masks[0] = 0x7C00;
        r->masks[1] = 0x03E0;
        r->masks[2] = 0x001F;
    } else if (b == 32) {
        r->masks[0] = 0xFF0000;
        r->masks[1] = 0x00FF00;
        r->masks[2] = 0x0000FF;
    }

    if (b <= 8) {
        const uint32_t used = core || headerSize < 40 ? 0 : Le32(info + 32);
        const uint32_t entrySize = core ? 3 : 4;
        // A count of 0, or one too large for the depth, stands for the full table of 2^b entries.
        uint64_t count = used == 0 || used > (1u << b) ? (1u << b) : used;
        // With a 40-byte header and pixels at offset 854, a table starting at 54 has room for (854
        // - 54) / 4 = 200 entries.
        if (r->dataOffset > paletteOffset && (r->dataOffset - paletteOffset) / entrySize < count) {
            count = (r->dataOffset - paletteOffset) / entrySize;  // only what lies before the pixels
        }
        if (count == 0) return Fail(r, "the pixels begin where the colour table should be");
        SeekBytes(input, paletteOffset);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t entry[4];
            if (ReadBytes(input, entry, entrySize) != entrySize) return Fail(r, "the colour table is cut short");
            r->palette[i] = Rgb{entry[2], entry[1], entry[0]};
        }
        r->paletteSize = static_cast<int32_t>(count);
    }
    // Rows are rounded up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, giving 271 /
    // 32 = 8 units or 32 bytes, 2 of them padding.
    r->stride = static_cast<size_t>((uint64_t{static_cast<uint32_t>(r->width)} * b + 31) / 32 * 4);
    return true;
}

RowFormat BmpRowFormat(const BmpReader& r)
{
    return r.bitCount <= 8 ? RowFormat::Indexed : RowFormat::Rgb;
}

std::vector<Rgb> BmpPalette(const BmpReader& r)
{
    return std::vector<Rgb>(r.palette, r.palette + r.paletteSize);
}

bool ReadBmpRow(BmpReader* r, int32_t row, uint8_t* pixels)
{
    if (!r->error.empty()) {
        return false;
    }
    // Row 0 starts a new pass; the block and the RLE index are kept for it.
    if (row == 0) {
        r->nextRow = 0;
    }
    // This error sticks like the others, so a later return to row 0 fails too.
    if (row != r->nextRow || row < 0 || row >= r->height) {
        r->error = "rows of a BMP file asked for out of order";
        return false;
    }
    const bool rle = r->compression == BI_RLE8 || r->compression == BI_RLE4;
    // In a bottom-up image of 100 rows, row 0 is stored row 99.
    const int64_t stored = r->topDown ? row : r->height - 1 - row;
    if (rle) {
        if (r->rleRows.empty() && !IndexRle(r)) {
            return false;
        }
        if (!DecodeRleRow(r, stored, pixels)) {
            return false;
        }
    } else {
        // A new reader has blockRows 0, so its first row always loads a block.
        if ((stored < r->blockFirst || stored >= r->blockFirst + r->blockRows) && !LoadBlock(r, stored)) {
            return false;
        }
        const size_t at = static_cast<size_t>(stored - r->blockFirst) * r->stride;
        const size_t needed = (static_cast<size_t>(r->width) * r->bitCount + 7) / 8;  // padding may be missing
        if (at + needed > r->blockBytes) {
            return Fail(r, "the pixels end early, in row " + std::to_string(row + 1) + " of " + std::to_string(r->height));
        }
        ConvertRow(*r, &r->block[at], pixels);
    }
    ++r->nextRow;
    return true;
}
