/*
 * Decodes bitmap rows from memory and paints them as RGB, one row at a time, through PutRow.
 * Version 1 wraps the coded bytes in a MemoryFile that the codec's row decoder pulls from; version
 * 2 walks its own codes and pushes bytes into a Version2Stream, which paints a row whenever one
 * fills up.
 */
#include "picture/bitmap_rows.h"

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_stream.h"
#include "codec/row_decoder.h"

namespace {

// The coded bytes of one record, served to the codec's row decoder as a file.
struct MemoryFile {
    const uint8_t* data;
    uint32_t size;
    // Never passes size, since MemoryRead takes no more than is left; DecodeVersion1Rows reads it
    // at the end to count the bytes used.
    uint32_t position;
};

uint32_t MemoryRead(void* user, int32_t, void* buffer, uint32_t count)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    uint32_t left = file->size - file->position;
    uint32_t taken = count < left ? count : left;
    std::memcpy(buffer, file->data + file->position, taken);
    file->position += taken;
    return taken;
}

uint32_t MemoryWrite(void*, int32_t, const void*, uint32_t) { return 0; }

int32_t MemorySeek(void* user, int32_t, int32_t, int32_t)
{
    return static_cast<int32_t>(static_cast<MemoryFile*>(user)->position);
}

// Colours one row of packed indices (1, 2, 4 or 8 bits, most significant
// first) or of RGB triples (24 bits) into RGB.
void ColourRow(const uint8_t* row, uint32_t width, uint32_t bitsPerPixel,
               const PictureColor palette[256], uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x) {
        if (bitsPerPixel == 24) {
            out[3 * x] = row[3 * x];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x + 2];
            continue;
        }
        uint32_t bit = x * bitsPerPixel;
        // Widths of 1, 2, 4 and 8 divide 8, so an index never straddles two bytes. At 4 bits, x =
        // 3 gives bit 12: byte 1 with shift 8 - 4 - 4 = 0, the low half; x = 2 gives shift 4, the
        // high half.
        uint32_t shift = 8 - bitsPerPixel - bit % 8;
        uint32_t index = (row[bit / 8] >> shift) & ((1u << bitsPerPixel) - 1);
        const PictureColor& colour = palette[index];
        out[3 * x] = colour.r;
        out[3 * x + 1] = colour.g;
        out[3 * x + 2] = colour.b;
    }
}

void PutRow(PictureBitmap* bitmap, uint32_t y, const uint8_t* row, uint32_t bitsPerPixel,
            const PictureColor palette[256])
{
    ColourRow(row, bitmap->width, bitsPerPixel, palette,
              bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width * 3);
}

}  // namespace

uint32_t BitmapRowBytes(uint32_t width, uint32_t bitsPerPixel)
{
    // Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2. The product is taken in
    // 64 bits so that it cannot wrap before the range test.
    uint64_t bytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

void DecodeVersion1Rows(const uint8_t* coded, uint32_t codedSize, uint32_t bitsPerPixel,
                        const PictureColor palette[256], PictureBitmap* bitmap,
                        PictureBitmapCheck* check)
{
    const uint32_t rowBytes = BitmapRowBytes(bitmap->width, bitsPerPixel);
    MemoryFile file{coded, codedSize, 0};
    ByteStream stream{0, &file, MemoryRead, MemoryWrite, MemorySeek};
    std::vector<uint8_t> readBuffer(4096);
    // Room behind the row for the longest overrun a code can make.
    std::vector<uint8_t> row(rowBytes + 256, 0);
    RowDecoder decoder;
    StartRowDecoder(&decoder, &stream, readBuffer.data(), static_cast<uint32_t>(readBuffer.size()));
    check->rowsDecoded = 0;
    for (uint32_t y = 0; y < bitmap->height; ++y) {
        int32_t end = DecodeRow(&decoder, row.data(), static_cast<uint32_t>(row.size()),
                                static_cast<int32_t>(rowBytes));
        // Tested before PutRow so that a row the data ran out in is not painted. This message
        // replaces an overrun noted earlier.
        if (decoder.failed) {
            check->problem = "rows end early: the data makes " + std::to_string(y) + " of " +
                             std::to_string(bitmap->height) + " rows";
            return;
        }
        // Only the first overrun is noted, and one on the last row is let pass. With 10-byte rows
        // an end of 13 reads as 3 bytes past.
        if (end > static_cast<int32_t>(rowBytes) && y + 1 < bitmap->height &&
            check->problem.empty()) {
            check->problem = "row " + std::to_string(y) + " runs " +
                             std::to_string(end - static_cast<int32_t>(rowBytes)) +
                             " bytes past its end";
        }
        PutRow(bitmap, y, row.data(), bitsPerPixel, palette);
        check->rowsDecoded = y + 1;
    }
    // The bytes taken: those delivered less those still waiting in the buffer.
    uint32_t used = file.position - (decoder.available - decoder.position);
    check->bytesLeftOver = codedSize - used;
    if (check->bytesLeftOver != 0 && check->problem.empty()) {
        check->problem = std::to_string(check->bytesLeftOver) +
                         " bytes left over after the last row";
    }
}

namespace {

// Version 2's compressed stream: one run of codes that makes the rows one
// after another. The repeat unit is n bytes (7D n); 7E marks the row being
// made as a difference from the row above.
struct Version2Stream {
    PictureBitmap* bitmap;
    uint32_t bitsPerPixel;
    const PictureColor* palette;
    uint32_t rowBytes;
    // The last finished row with its difference already undone; zeros at first, so a difference in
    // the first row leaves its bytes unchanged.
    std::vector<uint8_t> previous;
    std::vector<uint8_t> row;
    uint32_t column = 0;
    uint32_t rows = 0;
    // Set by 7E and cleared when the row under way completes, so it may be set partway through a
    // row and still covers the whole of it.
    bool xorPending = false;
    bool overshot = false;

    bool Done() const { return rows >= bitmap->height; }

    // Undoes the difference, paints, then swaps: the finished row becomes previous without a copy.
    // The stale bytes left in row are overwritten before the next call, since column restarts at 0
    // and must reach rowBytes again.
    void EmitRow()
    {
        if (xorPending) {
            for (uint32_t i = 0; i < rowBytes; ++i) {
                row[i] ^= previous[i];
            }
            xorPending = false;
        }
        PutRow(bitmap, rows, row.data(), bitsPerPixel, palette);
        previous.swap(row);
        column = 0;
        ++rows;
    }

    void Put(uint8_t byte)
    {
        // A literal run or unit can carry on past the last row; without this test PutRow would
        // write beyond the pixels.
        if (Done()) {
            overshot = true;
            return;
        }
        row[column++] = byte;
        if (column == rowBytes) {
            EmitRow();
        }
    }

    // Paints previous again without touching row or column, so a partly built row resumes
    // afterwards, and a later difference still works against the same row.
    void RepeatRow(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (Done()) {
                overshot = true;
                return;
            }
            PutRow(bitmap, rows, previous.data(), bitsPerPixel, palette);
            ++rows;
        }
    }
};

}  // namespace

void DecodeVersion2Data(const uint8_t* data, uint32_t dataSize, bool compressed,
                        uint32_t bitsPerPixel, const PictureColor palette[256],
                        PictureBitmap* bitmap, PictureBitmapCheck* check)
{
    const uint32_t rowBytes = BitmapRowBytes(bitmap->width, bitsPerPixel);
    const uint32_t height = bitmap->height;
    check->rowsDecoded = 0;
    // A zero rowBytes would divide by zero in the plain branch and never fill a row in the
    // compressed one.
    if (rowBytes == 0 || height == 0) {
        check->rowsDecoded = height;
        check->bytesLeftOver = dataSize;
        return;
    }
    if (!compressed) {
        uint64_t need = static_cast<uint64_t>(rowBytes) * height;
        uint32_t skip = 0;
        // One producer puts 7D xx (a repeat-unit code) before plain pixels.
        if (dataSize == need + 2 && data[0] == 0x7D) {
            skip = 2;
        }
        uint32_t rows = static_cast<uint32_t>((dataSize - skip) / rowBytes);
        rows = rows < height ? rows : height;
        for (uint32_t y = 0; y < rows; ++y) {
            PutRow(bitmap, y, data + skip + static_cast<size_t>(y) * rowBytes, bitsPerPixel, palette);
        }
        check->rowsDecoded = rows;
        if (rows < height) {
            check->problem = "rows end early: the data holds " + std::to_string(rows) + " of " +
                             std::to_string(height) + " rows";
        } else {
            check->bytesLeftOver = static_cast<uint32_t>(dataSize - skip - need);
            if (check->bytesLeftOver != 0) {
                check->problem = std::to_string(check->bytesLeftOver) +
                                 " bytes left over after the last row";
            }
        }
        return;
    }

    Version2Stream out{bitmap, bitsPerPixel, palette, rowBytes, std::vector<uint8_t>(rowBytes, 0),
                       std::vector<uint8_t>(rowBytes, 0)};
    uint32_t unit = 1;
    // Sized for the largest unit a byte can name. An FD before other data repeats zeros.
    uint8_t last[255] = {0};  // the last unit written
    uint32_t pos = 0;
    bool cut = false;
    auto putUnit = [&](const uint8_t* bytes) {
        for (uint32_t i = 0; i < unit; ++i) {
            out.Put(bytes[i]);
        }
        // FD passes last itself, and memcpy must not be given overlapping ranges.
        if (bytes != last) {
            std::memcpy(last, bytes, unit);
        }
    };
    while (pos < dataSize && !out.Done()) {
        uint8_t code = data[pos++];
        // 7E has no operand, so it is handled before the test for a following byte.
        if (code == 0x7E) {
            out.xorPending = true;
            continue;
        }
        if (pos >= dataSize) {
            cut = true;
            break;
        }
        if (code <= 0x7C) {
            uint32_t count = code + 1u;
            if (dataSize - pos < count) {
                cut = true;
                break;
            }
            for (uint32_t i = 0; i < count; ++i) {
                out.Put(data[pos + i]);
            }
            // A literal run leaves its final unit for FD to repeat: 6 bytes with unit 3 keep bytes
            // 3 to 5. A shorter run leaves last alone.
            if (count >= unit) {
                std::memcpy(last, data + pos + count - unit, unit);
            }
            pos += count;
        } else if (code == 0x7D) {
            unit = data[pos++];
            // A unit of 0 would make the repeat codes write nothing.
            if (unit == 0) {
                unit = 1;
            }
        } else if (code == 0x7F || code == 0xFF) {
            uint8_t fill[255];
            std::memset(fill, code == 0x7F ? 0x00 : 0xFF, unit);
            // The operand is one less than the count: 7F 03 with unit 2 writes 4 units, 8 zero
            // bytes.
            uint32_t count = data[pos++] + 1u;
            for (uint32_t i = 0; i < count && !out.Done(); ++i) {
                putUnit(fill);
            }
        } else if (code == 0xFD) {
            uint32_t count = data[pos++] + 1u;
            for (uint32_t i = 0; i < count && !out.Done(); ++i) {
                putUnit(last);
            }
        } else if (code == 0xFE) {
            uint32_t count = data[pos++] + 1u;
            if (out.column != 0 && check->problem.empty()) {
                check->problem = "a row repeat inside row " + std::to_string(out.rows);
            }
            out.RepeatRow(count);
        } else {  // 0x80 to 0xFC: the next unit, code - 0x7F times
            if (dataSize - pos < unit) {
                cut = true;
                break;
            }
            uint8_t value[255];
            std::memcpy(value, data + pos, unit);
            pos += unit;
            // 0x80 writes the unit once and 0xFC 125 times.
            uint32_t count = code - 0x7Fu;
            for (uint32_t i = 0; i < count && !out.Done(); ++i) {
                putUnit(value);
            }
        }
    }
    check->rowsDecoded = out.rows < height ? out.rows : height;
    // Replaces a problem noted earlier, and returns before bytesLeftOver is set.
    if (out.rows < height) {
        check->problem = std::string(cut ? "a code is cut off: " : "rows end early: ") +
                         "the data makes " + std::to_string(out.rows) + " of " +
                         std::to_string(height) + " rows";
        return;
    }
    check->bytesLeftOver = dataSize - pos;
    if (check->bytesLeftOver != 0 && check->problem.empty()) {
        check->problem = std::to_string(check->bytesLeftOver) + " bytes left over after the last row";
    }
}
