#include "host/wpg_diagnosis.h"

#include <cstring>
#include <new>

#include "codec/wpg_format.h"
#include "host/host_files.h"

namespace {

constexpr uint32_t HEADER_SIZE = 16;
constexpr uint8_t WPG_ID[4] = {0xFF, 0x57, 0x50, 0x43};
constexpr char DAMAGED[] = "damaged WPG file: no complete bitmap record before its end";

// Reads an open file at any offset through a block of it.
struct BlockReader {
    int32_t handle = INVALID_FILE_HANDLE;
    uintptr_t user = 0;
    int64_t blockStart = -1;
    uint32_t blockLength = 0;
    uint8_t block[65536];

    // Up to count bytes at offset (count at most a few); the bytes got.
    uint32_t At(int64_t offset, uint8_t* out, uint32_t count)
    {
        if (blockStart < 0 || offset < blockStart || offset + count > blockStart + blockLength) {
            blockLength = 0;
            blockStart = offset;
            if (offset > INT32_MAX || HostSeek(handle, static_cast<int32_t>(offset), SEEK_FROM_START, user) != offset) {
                return 0;
            }
            uint32_t got = HostRead(handle, block, sizeof block, user);
            blockLength = got > sizeof block ? 0 : got;
        }
        uint32_t available = static_cast<uint32_t>(blockStart + blockLength - offset);
        uint32_t length = count < available ? count : available;
        std::memcpy(out, block + (offset - blockStart), length);
        return length;
    }
};

// Walks the records from offset 16: whether they end with an end record,
// every record whole, and no bitmap among them.
bool VectorOnly(int32_t handle, uintptr_t user)
{
    static_assert(sizeof(BlockReader) < 70000);
    BlockReader* reader = new (std::nothrow) BlockReader;
    if (reader == nullptr) {
        return false;
    }
    reader->handle = handle;
    reader->user = user;
    bool vector = false;
    int64_t offset = WPG_FIRST_RECORD;
    int64_t fileEnd = HostSeek(handle, 0, 2, user);
    for (;;) {
        uint8_t field[6] = {};
        uint32_t got = reader->At(offset, field, sizeof field);
        if (got < 2) {
            break;
        }
        uint8_t type = field[0];
        if (type == WPG_RECORD_END) {
            vector = true;
            break;
        }
        if (type == WPG_RECORD_BITMAP1 || type == WPG_RECORD_BITMAP2) {
            break;
        }
        int64_t length = field[1];
        int64_t fieldSize = 1;
        if (field[1] == WPG_LENGTH_ESCAPE) {
            if (got < 4) break;
            uint32_t word = field[2] | (uint32_t{field[3]} << 8);
            fieldSize = 3;
            length = word;
            if (word & WPG_LENGTH_LONG_FLAG) {
                if (got < 6) break;
                fieldSize = 5;
                length = (int64_t{word & 0x7FFF} << 16) | field[4] | (uint32_t{field[5]} << 8);
            }
        }
        offset += 1 + fieldSize + length;
        if (fileEnd >= 0 && offset > fileEnd) {
            break;
        }
    }
    delete reader;
    return vector;
}

}  // namespace

std::string DiagnoseHeader(const uint8_t* header, uint32_t length)
{
    bool identified = length >= 4;
    for (uint32_t i = 0; i < 4 && i < length; ++i) {
        identified = identified && header[i] == WPG_ID[i];
    }
    if (!identified) {
        return length == 0 ? "not a WPG file: the file is empty" : "not a WPG file";
    }
    if (length < HEADER_SIZE) {
        return "damaged WPG file: the file header is cut short (" + std::to_string(length) +
               " of 16 bytes)";
    }
    if (header[10] != 1) {
        return "WPG version " + std::to_string(header[10]) + " is not supported, only version 1";
    }
    return DAMAGED;
}

std::string DiagnoseOpenFile(int32_t handle, uintptr_t user)
{
    uint8_t header[HEADER_SIZE] = {};
    uint32_t length = 0;
    if (HostSeek(handle, 0, SEEK_FROM_START, user) == 0) {
        length = HostRead(handle, header, HEADER_SIZE, user);
        if (length > HEADER_SIZE) {
            return "cannot read: " + SystemErrorText(reinterpret_cast<HostFiles*>(user)->lastError);
        }
    }
    std::string diagnosis = DiagnoseHeader(header, length);
    if (diagnosis == DAMAGED && VectorOnly(handle, user)) {
        return "no bitmap in this WPG file (vector graphics only)";
    }
    return diagnosis;
}
