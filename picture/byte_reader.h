// Little-endian reads from a slice of memory, checked against its end. A read
// past the end marks the reader failed and gives 0; the failure sticks, so a
// record's fields can be read in a row and checked once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    ByteReader() = default;
    ByteReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    size_t Left() const { return failed ? 0 : size - pos; }
    bool Has(size_t count) const { return !failed && size - pos >= count; }

    bool Skip(size_t count)
    {
        if (!Has(count)) {
            failed = true;
            return false;
        }
        pos += count;
        return true;
    }

    uint8_t U8()
    {
        if (!Has(1)) {
            failed = true;
            return 0;
        }
        return data[pos++];
    }

    uint16_t U16()
    {
        if (!Has(2)) {
            failed = true;
            return 0;
        }
        uint16_t value = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return value;
    }

    int16_t I16() { return static_cast<int16_t>(U16()); }

    uint32_t U32()
    {
        uint32_t low = U16();
        return low | static_cast<uint32_t>(U16()) << 16;
    }

    int32_t I32() { return static_cast<int32_t>(U32()); }

    // A signed 16.16 fixed-point number.
    double Fixed() { return I32() / 65536.0; }

    // A translation: a u16 fraction, then an i32 integer part.
    double Translation()
    {
        uint16_t fraction = U16();
        return I32() + fraction / 65536.0;
    }
};

// The variable-length integer of version-1 lengths and version-2 extensions
// and lengths: a byte below 0xFF; or 0xFF and a word with bit 15 clear; or
// 0xFF, a word with bit 15 set (the high 15 bits) and a word (the low 16).
inline bool ReadVariableLength(ByteReader* reader, uint32_t* value)
{
    uint8_t first = reader->U8();
    if (first != 0xFF) {
        *value = first;
        return !reader->failed;
    }
    uint32_t word = reader->U16();
    if (!(word & 0x8000)) {
        *value = word;
        return !reader->failed;
    }
    uint32_t low = reader->U16();
    *value = (word & 0x7FFF) << 16 | low;
    return !reader->failed;
}
