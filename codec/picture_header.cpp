#include "codec/picture_header.h"

#include <cstring>

#include "context/file_functions.h"
#include "context/redirected_io.h"
#include "context/result_codes.h"

namespace {

bool ReadExactly(int32_t handle, uint8_t* bytes, uint32_t count)
{
    return RedirectedRead(handle, bytes, count) == count;
}

bool ReadByte(int32_t handle, uint8_t* value)
{
    return ReadExactly(handle, value, 1);
}

bool ReadWord(int32_t handle, uint16_t* value)
{
    uint8_t bytes[2];
    if (!ReadExactly(handle, bytes, 2)) {
        return false;
    }
    *value = ReadLe16(bytes);
    return true;
}

struct RecordLength {
    uint32_t dataLength;
    uint32_t fieldSize;
};

// The length field in its three forms.
bool ReadRecordLength(int32_t handle, RecordLength* length)
{
    uint8_t first;
    if (!ReadByte(handle, &first)) {
        return false;
    }
    if (first != WPG_LENGTH_ESCAPE) {
        *length = {first, 1};
        return true;
    }
    uint16_t word;
    if (!ReadWord(handle, &word)) {
        return false;
    }
    if ((word & WPG_LENGTH_LONG_FLAG) == 0) {
        *length = {word, 3};
        return true;
    }
    uint16_t low;
    if (!ReadWord(handle, &low)) {
        return false;
    }
    *length = {(static_cast<uint32_t>(word & ~WPG_LENGTH_LONG_FLAG) << 16) | low, 5};
    return true;
}

// Reads a colour map's entries into the palette, up to entry 255; the rest
// of the record is skipped with it.
bool ReadColorMap(int32_t handle, PictureHeader* header)
{
    uint16_t start, count;
    if (!ReadWord(handle, &start) || !ReadWord(handle, &count)) {
        return false;
    }
    for (uint32_t i = 0; i < count && start + i < WPG_PALETTE_ENTRIES; ++i) {
        uint8_t* entry = header->palette[start + i];
        for (int component = 0; component < WPG_PALETTE_ENTRY_SIZE; ++component) {
            if (!ReadByte(handle, &entry[component])) {
                return false;
            }
        }
    }
    int32_t defined = static_cast<int32_t>(start) + count;
    if (defined > header->paletteCount) {
        header->paletteCount = defined < WPG_PALETTE_ENTRIES ? defined : WPG_PALETTE_ENTRIES;
    }
    return true;
}

bool ReadBitmapFields(int32_t handle, PictureHeader* header)
{
    uint16_t width, height, bitsPerPixel, xResolution, yResolution;
    if (!ReadWord(handle, &width) || !ReadWord(handle, &height) ||
        !ReadWord(handle, &bitsPerPixel) || !ReadWord(handle, &xResolution) ||
        !ReadWord(handle, &yResolution)) {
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

int32_t ReadPictureHeader(int32_t handle, PictureHeader* header, int32_t wantPalette)
{
    uint8_t fileHeader[WPG_FILE_HEADER_SIZE];
    if (!ReadExactly(handle, fileHeader, WPG_FILE_HEADER_SIZE)) {
        return RC_SHORT_HEADER;
    }
    if (std::memcmp(fileHeader, WPG_FILE_ID, sizeof WPG_FILE_ID) != 0 ||
        fileHeader[WPG_MAJOR_VERSION_OFFSET] != WPG_MAJOR_VERSION) {
        return RC_BAD_FORMAT;
    }
    header->paletteCount = 0;
    std::memset(header->palette, 0, sizeof header->palette);

    // Every record must end past the end of the one before; the first starts
    // at offset 16.
    int64_t previousEnd = WPG_FIRST_RECORD;
    for (;;) {
        uint8_t type;
        if (!ReadByte(handle, &type) || type == WPG_RECORD_END) {
            return RC_BAD_FORMAT;
        }
        int64_t lengthStart = RedirectedSeek(handle, 0, SEEK_FROM_CURRENT);
        RecordLength length;
        if (!ReadRecordLength(handle, &length)) {
            return RC_BAD_FORMAT;
        }
        if (wantPalette != 0 && type == WPG_RECORD_COLOR_MAP && !ReadColorMap(handle, header)) {
            return RC_BAD_FORMAT;
        }
        if (type == WPG_RECORD_BITMAP1) {
            break;
        }
        if (type == WPG_RECORD_BITMAP2) {
            RedirectedSeek(handle, WPG_BITMAP2_PREFIX, SEEK_FROM_CURRENT);
            break;
        }
        int64_t end = lengthStart + length.fieldSize + length.dataLength;
        if (end > INT32_MAX || end <= previousEnd) {
            return RC_BAD_FORMAT;
        }
        RedirectedSeek(handle, static_cast<int32_t>(end), SEEK_FROM_START);
        previousEnd = end;
    }
    return ReadBitmapFields(handle, header) ? RC_OK : RC_BAD_FORMAT;
}
