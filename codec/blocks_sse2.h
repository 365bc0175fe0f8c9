// Byte-block primitives of the row loops with SSE2: 16 bytes at a time, the
// plain word loops for the last few bytes. Included by row_kernels_sse2.cpp
// only; every function is compiled for SSE2 whatever the build's target, and
// is called only where the processor has it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "codec/blocks_plain.h"

// The intrinsics inline only into functions that enable SSE2, so a function here without this
// attribute fails to compile when the build's target lacks it.
#define SSE2_TARGET __attribute__((target("sse2")))

namespace {

SSE2_TARGET inline __m128i Load16(const uint8_t* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

SSE2_TARGET inline void Store16(uint8_t* bytes, __m128i block)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}

// Reads eight bytes into the low half of the register and zeroes the high half.
SSE2_TARGET inline __m128i Load8(const uint8_t* bytes)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

SSE2_TARGET inline void Store8(uint8_t* bytes, __m128i block)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), block);
}

// One bit per byte of the 16: set where the bytes are equal.
SSE2_TARGET inline uint32_t EqualBytes(__m128i a, __m128i b)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

struct Sse2Blocks {
    SSE2_TARGET static void Copy(uint8_t* to, const uint8_t* from, uint32_t count)
    {
        if (count >= 16) {
            uint32_t i = 0;
            // The strict comparison leaves 1 to 16 bytes for the closing store. With count 40 the
            // loop writes 0 to 31 and the last store 24 to 39; with count 32 the loop runs once.
            for (; i + 16 < count; i += 16) {
                Store16(to + i, Load16(from + i));
            }
            // The last sixteen end at count, over bytes already copied.
            Store16(to + count - 16, Load16(from + count - 16));
        } else if (count >= 8) {
            // Two stores cover 8 to 15 bytes by overlapping: for count 11 they write bytes 0 to 7
            // and 3 to 10.
            Store8(to, Load8(from));
            Store8(to + count - 8, Load8(from + count - 8));
        } else {
            // The count must be at least 1 here, since the plain copy indexes count - 1 without
            // testing for zero, as the plain Fill does.
            PlainBlocks::Copy(to, from, count);
        }
    }

    SSE2_TARGET static void Fill(uint8_t* to, uint8_t value, uint32_t count)
    {
        if (count >= 8) {
            const __m128i block = _mm_set1_epi8(static_cast<char>(value));
            if (count >= 16) {
                uint32_t i = 0;
                for (; i + 16 < count; i += 16) {
                    Store16(to + i, block);
                }
                Store16(to + count - 16, block);
            } else {
                Store8(to, block);
                Store8(to + count - 8, block);
            }
        } else {
            PlainBlocks::Fill(to, value, count);
        }
    }

    SSE2_TARGET static uint32_t RunLength(const uint8_t* bytes, uint32_t limit)
    {
        // bytes[0] is read before limit is looked at, so at least one byte must be readable.
        const __m128i pattern = _mm_set1_epi8(static_cast<char>(bytes[0]));
        uint32_t j = 0;
        for (; j + 16 <= limit; j += 16) {
            uint32_t equal = EqualBytes(Load16(bytes + j), pattern);
            if (equal != 0xFFFF) {
                // The lowest clear bit marks the first byte that differs: if only the first three
                // match, equal is 7 and the result is j + 3.
                return j + static_cast<uint32_t>(__builtin_ctz(~equal));
            }
        }
        return RunLengthByWords(bytes, j, limit);
    }

    SSE2_TARGET static uint32_t LiteralLength(const uint8_t* bytes, uint32_t left, uint32_t cap)
    {
        uint32_t j = 0;
        // The second load reaches one byte further than the first, up to bytes[j + 16], hence 17
        // bytes and not 16.
        for (; j < cap && j + 17 <= left; j += 16) {
            uint32_t equal = EqualBytes(Load16(bytes + j), Load16(bytes + j + 1));
            if (equal != 0) {
                // Bit k stands for the pair at j + k and j + k + 1, and the literal stops before
                // that pair: 1 2 3 3 gives 2. The pair may lie beyond cap, so the result is
                // clamped.
                j += static_cast<uint32_t>(__builtin_ctz(equal));
                return j < cap ? j : cap;
            }
        }
        // Steps of 16 can carry j past cap, as with cap 20 and j 32. The tail counts a last byte
        // without a neighbour as literal and stops at cap, not at left, so cap must not exceed
        // left.
        return j < cap ? LiteralLengthByWords(bytes, j, left, cap) : cap;
    }

    SSE2_TARGET static void CopyInverted(uint8_t* to, const uint8_t* from, uint32_t count,
                                         uint8_t mask)
    {
        if (count >= 16) {
            const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
            uint32_t i = 0;
            for (; i + 16 < count; i += 16) {
                Store16(to + i, _mm_xor_si128(Load16(from + i), masks));
            }
            // Reads the source again for bytes already written, so to and from must not be the
            // same buffer: with count 40, bytes 24 to 31 would be inverted twice.
            Store16(to + count - 16, _mm_xor_si128(Load16(from + count - 16), masks));
        } else {
            PlainBlocks::CopyInverted(to, from, count, mask);
        }
    }

    SSE2_TARGET static void CopyInverted16(uint8_t* to, const uint8_t* from, uint8_t mask)
    {
        Store16(to, _mm_xor_si128(Load16(from), _mm_set1_epi8(static_cast<char>(mask))));
    }
};

}  // namespace
