/*
 * Finds the first bitmap record of a WPG file and leaves the stream just behind that record's
 * fixed fields. ReadPictureHeader checks the file header, then loops over records: it reads a type
 * byte and a length, and either stops at a bitmap or seeks to the record's computed end. The small
 * readers below it report failure as false, which the loop turns into RC_BAD_FORMAT. They all
 * share the stream's position, so the order of the reads is the file layout itself.
 */
#include "codec/picture_header.h"

#include <cstring>

#include "codec/byte_stream.h"
#include "common/result_codes.h"

namespace {

// A short read counts as failure and is not retried; the bytes that did arrive stay consumed.
bool ReadExactly(const ByteStream* stream, uint8_t* bytes, uint32_t count)
{
    return StreamRead(stream, bytes, count) == count;
}

bool ReadByte(const ByteStream* stream, uint8_t* value)
{
    return ReadExactly(stream, value, 1);
}

bool ReadWord(const ByteStream* stream, uint16_t* value)
{
    uint8_t bytes[2];
    if (!ReadExactly(stream, bytes, 2)) {
        return false;
    }
    *value = ReadLe16(bytes);
    return true;
}

struct RecordLength {
    uint32_t dataLength;
    // Bytes the length field itself takes up: 1, 3 or 5. The record's end is computed from it.
    uint32_t fieldSize;
};

// The length field in its three forms.
bool ReadRecordLength(const ByteStream* stream, RecordLength* length)
{
    uint8_t first;
    if (!ReadByte(stream, &first)) {
        return false;
    }
    if (first != WPG_LENGTH_ESCAPE) {
        *length = {first, 1};
        return true;
    }
    uint16_t word;
    if (!ReadWord(stream, &word)) {
        return false;
    }
    if ((word & WPG_LENGTH_LONG_FLAG) == 0) {
        *length = {word, 3};
        return true;
    }
    // The long form stores its high word first: a first word of 1 once the flag is removed, then a
    // low word of 2, gives 65538.
    uint16_t low;
    if (!ReadWord(stream, &low)) {
        return false;
    }
    *length = {(static_cast<uint32_t>(word & ~WPG_LENGTH_LONG_FLAG) << 16) | low, 5};
    return true;
}

// Reads a colour map's entries into the palette, up to entry 255; the rest
// of the record is skipped with it.
bool ReadColorMap(const ByteStream* stream, PictureHeader* header)
{
    uint16_t start, count;
    if (!ReadWord(stream, &start) || !ReadWord(stream, &count)) {
        return false;
    }
    // With start 250 and count 10, entries 250 to 255 are read and the other four stay unread in
    // the record.
    for (uint32_t i = 0; i < count && start + i < WPG_PALETTE_ENTRIES; ++i) {
        uint8_t* entry = header->palette[start + i];
        for (int component = 0; component < WPG_PALETTE_ENTRY_SIZE; ++component) {
            if (!ReadByte(stream, &entry[component])) {
                return false;
            }
        }
    }
    // Two 16-bit values cannot overflow the sum. The count is only ever raised, so a later map
    // that ends lower does not shrink it.
    int32_t defined = static_cast<int32_t>(start) + count;
    if (defined > header->paletteCount) {
        header->paletteCount = defined < WPG_PALETTE_ENTRIES ? defined : WPG_PALETTE_ENTRIES;
    }
    return true;
}

bool ReadBitmapFields(const ByteStream* stream, PictureHeader* header)
{
    // Read into locals first, so a file that ends early leaves the header's fields untouched.
    uint16_t width, height, bitsPerPixel, xResolution, yResolution;
    if (!ReadWord(stream, &width) || !ReadWord(stream, &height) ||
        !ReadWord(stream, &bitsPerPixel) || !ReadWord(stream, &xResolution) ||
        !ReadWord(stream, &yResolution)) {
        return false;
    }
    header->width = width;
    header->height = height;
    header->bitsPerPixel = bitsPerPixel;
    header->xResolution = xResolution;
    header->yResolution = yResolution;
    return true;
}

}  // namespace

int32_t ReadPictureHeader(const ByteStream* stream, PictureHeader* header, int32_t wantPalette)
{
    uint8_t fileHeader[WPG_FILE_HEADER_SIZE];
    if (!ReadExactly(stream, fileHeader, WPG_FILE_HEADER_SIZE)) {
        return RC_SHORT_HEADER;
    }
    if (std::memcmp(fileHeader, WPG_FILE_ID, sizeof WPG_FILE_ID) != 0 ||
        fileHeader[WPG_MAJOR_VERSION_OFFSET] != WPG_MAJOR_VERSION) {
        return RC_BAD_FORMAT;
    }
    // Entries that no colour map defines stay black, and a count of 0 tells the caller that no map
    // was read.
    header->paletteCount = 0;
    std::memset(header->palette, 0, sizeof header->palette);

    // Every record must end past the end of the one before; the first starts
    // at offset 16.
    int64_t previousEnd = WPG_FIRST_RECORD;
    for (;;) {
        uint8_t type;
        if (!ReadByte(stream, &type) || type == WPG_RECORD_END) {
            return RC_BAD_FORMAT;
        }
        // A seek by 0 only reports the position, here just behind the type byte.
        int64_t lengthStart = StreamSeek(stream, 0, STREAM_SEEK_FROM_CURRENT);
        RecordLength length;
        if (!ReadRecordLength(stream, &length)) {
            return RC_BAD_FORMAT;
        }
        if (wantPalette != 0 && type == WPG_RECORD_COLOR_MAP && !ReadColorMap(stream, header)) {
            return RC_BAD_FORMAT;
        }
        // The length has to be read even for a bitmap, to bring the stream to the record's data.
        if (type == WPG_RECORD_BITMAP1) {
            break;
        }
        if (type == WPG_RECORD_BITMAP2) {
            StreamSeek(stream, WPG_BITMAP2_PREFIX, STREAM_SEEK_FROM_CURRENT);
            break;
        }
        // Measured from lengthStart, so it holds wherever ReadColorMap stopped. A type byte at 16
        // with a one-byte length of 10 gives 17 + 1 + 10 = 28, where the next type byte stands.
        int64_t end = lengthStart + length.fieldSize + length.dataLength;
        if (end > INT32_MAX || end <= previousEnd) {
            return RC_BAD_FORMAT;
        }
        StreamSeek(stream, static_cast<int32_t>(end), STREAM_SEEK_FROM_START);
        previousEnd = end;
    }
    return ReadBitmapFields(stream, header) ? RC_OK : RC_BAD_FORMAT;
}
