// The fuzzer's input as a source of option bytes: every read is checked
// against the size, and bytes past the end read as 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzInput {
    const uint8_t* data;
    size_t size;

    uint8_t Byte(size_t offset) const { return offset < size ? data[offset] : 0; }

    uint16_t Word(size_t offset) const
    {
        return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
};
