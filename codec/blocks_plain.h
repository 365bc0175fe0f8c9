// Byte-block primitives of the row loops for any x86: 32-bit words.
// Included by row_kernels_plain.cpp only; row_loops.h says what each
// primitive must do.
#pragma once

#include <cstdint>
#include <cstring>

namespace {

inline uint32_t Load32(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

inline void Store32(uint8_t* bytes, uint32_t word)
{
    std::memcpy(bytes, &word, 4);
}

constexpr uint32_t ALL_BYTES_ONE = 0x01010101u;
constexpr uint32_t ALL_BYTES_HIGH = 0x80808080u;

// The index of the lowest byte of a word that is not 0 (x86 is little-endian:
// the lowest byte is the first in memory). The word is not 0.
inline uint32_t FirstNonZeroByte(uint32_t word)
{
    return static_cast<uint32_t>(__builtin_ctz(word)) / 8;
}

// The scalar tails, shared with the SSE2 blocks.

inline uint32_t RunLengthByWords(const uint8_t* bytes, uint32_t from, uint32_t limit)
{
    const uint32_t pattern = bytes[0] * ALL_BYTES_ONE;
    uint32_t j = from;
    for (; j + 4 <= limit; j += 4) {
        uint32_t differ = Load32(bytes + j) ^ pattern;
        if (differ != 0) {
            return j + FirstNonZeroByte(differ);
        }
    }
    while (j < limit && bytes[j] == bytes[0]) {
        ++j;
    }
    return j;
}

inline uint32_t LiteralLengthByWords(const uint8_t* bytes, uint32_t from, uint32_t left,
                                     uint32_t cap)
{
    uint32_t j = from;
    // Four neighbour pairs at a time: a zero byte of the XOR is an equal pair;
    // the lowest one the bit trick finds is exact.
    for (; j < cap && j + 5 <= left; j += 4) {
        uint32_t pairs = Load32(bytes + j) ^ Load32(bytes + j + 1);
        uint32_t equal = (pairs - ALL_BYTES_ONE) & ~pairs & ALL_BYTES_HIGH;
        if (equal != 0) {
            j += FirstNonZeroByte(equal);
            return j < cap ? j : cap;
        }
    }
    while (j < cap && (j + 1 >= left || bytes[j] != bytes[j + 1])) {
        ++j;
    }
    return j < cap ? j : cap;
}

struct PlainBlocks {
    static void Copy(uint8_t* to, const uint8_t* from, uint32_t count)
    {
        if (count >= 8) {
            uint32_t i = 0;
            for (; i + 8 < count; i += 8) {
                Store32(to + i, Load32(from + i));
                Store32(to + i + 4, Load32(from + i + 4));
            }
            // The last eight end at count, over bytes already copied.
            Store32(to + count - 8, Load32(from + count - 8));
            Store32(to + count - 4, Load32(from + count - 4));
        } else if (count >= 4) {
            Store32(to, Load32(from));
            Store32(to + count - 4, Load32(from + count - 4));
        } else {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        }
    }

    static void Fill(uint8_t* to, uint8_t value, uint32_t count)
    {
        const uint32_t word = value * ALL_BYTES_ONE;
        if (count >= 8) {
            uint32_t i = 0;
            for (; i + 8 < count; i += 8) {
                Store32(to + i, word);
                Store32(to + i + 4, word);
            }
            Store32(to + count - 8, word);
            Store32(to + count - 4, word);
        } else if (count >= 4) {
            Store32(to, word);
            Store32(to + count - 4, word);
        } else if (count > 0) {
            to[0] = value;
            to[count / 2] = value;
            to[count - 1] = value;
        }
    }

    static uint32_t RunLength(const uint8_t* bytes, uint32_t limit)
    {
        return RunLengthByWords(bytes, 0, limit);
    }

    static uint32_t LiteralLength(const uint8_t* bytes, uint32_t left, uint32_t cap)
    {
        return LiteralLengthByWords(bytes, 0, left, cap);
    }

    static void CopyInverted(uint8_t* to, const uint8_t* from, uint32_t count, uint8_t mask)
    {
        const uint32_t words = mask * ALL_BYTES_ONE;
        if (count >= 4) {
            uint32_t i = 0;
            for (; i + 4 < count; i += 4) {
                Store32(to + i, Load32(from + i) ^ words);
            }
            Store32(to + count - 4, Load32(from + count - 4) ^ words);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                to[i] = from[i] ^ mask;
            }
        }
    }

    static void CopyInverted16(uint8_t* to, const uint8_t* from, uint8_t mask)
    {
        const uint32_t words = mask * ALL_BYTES_ONE;
        for (uint32_t i = 0; i < 16; i += 4) {
            Store32(to + i, Load32(from + i) ^ words);
        }
    }
};

}  // namespace
