/*
 * Lays out the part of a saved file that precedes the coded rows: fixed header, start record,
 * colour map and the head of the bitmap record. WriteRecordsBeforeRows and BitmapRecordOffset take
 * the map's entry count and length form from the same helpers, which keeps the offset in step with
 * the bytes written. The bitmap length goes out as zeros, since it depends on the coded rows;
 * WriteLongLength encodes such a length.
 */
#include "codec/save_layout.h"

#include <cstring>

#include "codec/wpg_format.h"

namespace {

constexpr int32_t SHORT_FORM_MAX_ENTRIES = 83;  // 3 * 83 + 4 = 253, the largest short length

constexpr uint8_t BLACK[4] = {0, 0, 0, 0};

// The number of colour-map entries written.
int32_t ColorMapEntries(const SaveLayout& layout)
{
    // From 8 bits up the map is full whatever colorCount says, so the palette must hold that many
    // 4-byte entries.
    if (layout.bitsPerPixel >= 8) {
        return WPG_PALETTE_ENTRIES;
    }
    int32_t count = layout.colorCount;
    if (count <= 0) {
        return 0;
    }
    if (count > WPG_PALETTE_ENTRIES) {
        return WPG_PALETTE_ENTRIES;
    }
    // An inverted one-colour map needs a second entry: ColorMapSource gives black first, then the
    // host's colour.
    if (layout.invert && count == 1) {
        return 2;
    }
    return count;
}

// The host entry that colour-map entry i comes from.
const uint8_t* ColorMapSource(const SaveLayout& layout, int32_t i)
{
    if (layout.invert && i < 2) {
        if (layout.colorCount == 1) {
            return i == 0 ? BLACK : layout.palette;
        }
        i = 1 - i;
    }
    return layout.palette + 4 * i;
}

uint16_t ClampToWord(int32_t value)
{
    return static_cast<uint16_t>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
}

// The colour map record's head: its type, length field, start index and count.
uint8_t* WriteColorMapHead(uint8_t* out, int32_t entries, bool wordForm)
{
    uint32_t dataLength = 4 + WPG_PALETTE_ENTRY_SIZE * static_cast<uint32_t>(entries);
    *out++ = WPG_RECORD_COLOR_MAP;
    if (wordForm) {
        *out++ = WPG_LENGTH_ESCAPE;
        WriteLe16(out, dataLength);
        out += 2;
    } else {
        *out++ = static_cast<uint8_t>(dataLength);
    }
    WriteLe16(out, 0);
    WriteLe16(out + 2, static_cast<uint32_t>(entries));
    return out + 4;
}

bool WordFormColorMap(const SaveLayout& layout)
{
    return layout.bitsPerPixel >= 8 || ColorMapEntries(layout) > SHORT_FORM_MAX_ENTRIES;
}

}  // namespace

uint32_t BitmapRecordOffset(const SaveLayout& layout)
{
    uint32_t entries = static_cast<uint32_t>(ColorMapEntries(layout));
    // In the short form 30 bytes precede the first entry; the word form's length field takes two
    // more. So 16 entries in the short form give 30 + 48 = 78, and 84 entries give 30 + 252 + 2 =
    // 284.
    return 30 + WPG_PALETTE_ENTRY_SIZE * entries + (WordFormColorMap(layout) ? 2 : 0);
}

uint32_t WriteRecordsBeforeRows(uint8_t* buffer, const SaveLayout& layout)
{
    uint8_t* out = buffer;
    std::memcpy(out, WPG_SAVED_FILE_HEADER, sizeof WPG_SAVED_FILE_HEADER);
    out += sizeof WPG_SAVED_FILE_HEADER;
    std::memcpy(out, WPG_SAVED_START_RECORD, sizeof WPG_SAVED_START_RECORD);
    out += sizeof WPG_SAVED_START_RECORD;
    WriteLe16(out, static_cast<uint32_t>(layout.width));
    WriteLe16(out + 2, static_cast<uint32_t>(layout.height));
    out += 4;

    int32_t entries = ColorMapEntries(layout);
    out = WriteColorMapHead(out, entries, WordFormColorMap(layout));
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* source = ColorMapSource(layout, i);
        *out++ = source[2];  // red
        *out++ = source[1];  // green
        *out++ = source[0];  // blue
    }

    *out++ = WPG_RECORD_BITMAP1;
    *out++ = WPG_LENGTH_ESCAPE;
    std::memset(out, 0, 4);  // the length, written when the rows are done
    out += 4;
    // Only the resolutions are clamped; width, height and depth keep just their low 16 bits, so
    // they must fit a word.
    const uint16_t fields[5] = {
        static_cast<uint16_t>(layout.width), static_cast<uint16_t>(layout.height),
        static_cast<uint16_t>(layout.bitsPerPixel), ClampToWord(layout.xResolution),
        ClampToWord(layout.yResolution)};
    for (uint16_t field : fields) {
        WriteLe16(out, field);
        out += 2;
    }
    return static_cast<uint32_t>(out - buffer);
}

void WriteLongLength(uint8_t* bytes, uint32_t length)
{
    // The high word goes first, though each word is little-endian: 0x12345 puts 1 and the flag in
    // the first word, then 0x2345 as bytes 45 23.
    WriteLe16(bytes, (length >> 16) | WPG_LENGTH_LONG_FLAG);
    WriteLe16(bytes + 2, length & 0xFFFF);
}
