// The row loops with the SSE2 primitives, compiled for SSE2 whatever the
// build's target (the functions' target attribute); run only where the
// processor has it (row_kernels.cpp).
#include "codec/row_kernels.h"

#include "codec/blocks_sse2.h"

#define ROW_LOOP_TARGET SSE2_TARGET
#include "codec/row_loops.h"

namespace {

// The staged bytes go to the row in pieces of this many: the larger, the
// rarer the (unpredictable) branch that sends them.
constexpr uint32_t STAGE_PIECE = 128;

// Codes of up to this many bytes are placed with two 16-byte stores.
constexpr uint32_t SHORT_CODE = 32;

// The most bytes a code other than the 0x80 fill produces.
constexpr uint32_t LONGEST_CODE = 127;

// Where the staging area must stop, STAGE_PIECE bytes on or at outLimit.
inline uint32_t StageRoom(uint32_t column, uint32_t outLimit)
{
    if (column >= outLimit) {
        return 0;
    }
    return outLimit - column < STAGE_PIECE ? outLimit - column : STAGE_PIECE;
}

// A long code (more than 16 bytes) that taking at once leaves the last byte
// delivered (before end) in the buffer: any repeat run, a literal that ends
// before it.
inline bool LongCodeFits(const uint8_t* code, uint32_t count, const uint8_t* end)
{
    return code[0] >= WPG_CODE_RUN_FLAG || code + 1 + count < end;
}

// Writes the long code at p (count bytes, more than 16) to to with 16-byte
// stores, the last one ending at its last byte; returns the next code.
SSE2_TARGET inline const uint8_t* PlaceLongCode(uint8_t* to, const uint8_t* p, uint32_t count)
{
    if (p[0] >= WPG_CODE_RUN_FLAG) {
        const __m128i value = _mm_set1_epi8(static_cast<char>(p[1]));
        for (uint32_t k = 0; k < count - 16; k += 16) {
            Store16(to + k, value);
        }
        Store16(to + count - 16, value);
        return p + 2;
    }
    const uint8_t* const from = p + 1;
    for (uint32_t k = 0; k < count - 16; k += 16) {
        Store16(to + k, Load16(from + k));
    }
    Store16(to + count - 16, Load16(from + count - 16));
    return from + count;
}

}  // namespace

// DecodeRowLoop with a first step for stretches of codes far from the read
// buffer's end and from the row buffer's end (most codes), the 0x80 fill and
// the row repeat aside. Each code of up to SHORT_CODE bytes is placed with
// two 16-byte stores, without a branch on its kind, into a small staging area,
// whose whole 16-byte blocks (once it holds STAGE_PIECE bytes), and the rest
// when the stretch ends, go to the row buffer exactly, so no byte behind the
// codes' output is touched. A longer code, and the long ones right after it,
// go straight to the row with 16-byte stores, the last one ending at its
// last byte, after the staged bytes in whole blocks (the surplus of the last
// block lies under the long code's bytes). Codes the stretch does not take
// go to the shared loop's steps.
SSE2_TARGET int32_t DecodeRowSse2(RowDecoder* decoder, uint8_t* row, uint32_t rowBufferSize,
                                  int32_t rowBytes)
{
    const uint8_t* const buffer = decoder->readBuffer;
    const uint32_t end = static_cast<uint32_t>(rowBytes);
    uint32_t position = decoder->position;
    uint32_t available = decoder->available;
    uint32_t column = 0;
    // A code that starts below this column ends inside the row buffer.
    uint32_t outLimit = rowBufferSize > LONGEST_CODE ? rowBufferSize - LONGEST_CODE : 0;
    if (outLimit > end) {
        outLimit = end;
    }
    // Selects a run's value (all ones) or a literal's bytes (all zeros).
    const __m128i zeros = _mm_setzero_si128();
    const __m128i kindMasks[2] = {zeros, _mm_cmpeq_epi8(zeros, zeros)};
    alignas(16) uint8_t stage[STAGE_PIECE + 2 * SHORT_CODE];
    for (;;) {
        // A code that starts before fastEnd has its code byte and the
        // SHORT_CODE bytes behind it before the last byte delivered: taking
        // it neither refills nor tops up, and the 16-byte loads stay in the
        // buffer.
        const uint8_t* p = buffer + position;
        const uint8_t* const fastEnd =
            available > SHORT_CODE + 1 ? buffer + available - (SHORT_CODE + 1) : buffer;
        uint8_t* s = stage;
        uint8_t* sLimit = stage + StageRoom(column, outLimit);
        for (;;) {
            while (p < fastEnd && s < sLimit) {
                const uint32_t code = p[0];
                const uint32_t count = code & 0x7F;
                if (count - 1 >= SHORT_CODE) {
                    break;  // a longer code, a row repeat or a 0x80 fill
                }
                const __m128i kind = kindMasks[code >> 7];
                const __m128i literal = Load16(p + 1);
                const __m128i more = Load16(p + 17);
                __m128i value = _mm_unpacklo_epi8(literal, literal);
                value = _mm_shuffle_epi32(_mm_shufflelo_epi16(value, 0), 0);
                Store16(s, _mm_xor_si128(literal,
                                         _mm_and_si128(_mm_xor_si128(literal, value), kind)));
                Store16(s + 16,
                        _mm_xor_si128(more, _mm_and_si128(_mm_xor_si128(more, value), kind)));
                s += count;
                p += code >= WPG_CODE_RUN_FLAG ? 2 : code + 1;  // a literal's code is its count
            }
            const uint32_t staged = static_cast<uint32_t>(s - stage);
            if (p >= fastEnd) {
                break;
            }
            if (s < sLimit) {
                // Stopped at a code of more than SHORT_CODE bytes (or one this
                // step leaves alone): the staged bytes in whole blocks, then
                // this code and the long ones right after it straight into
                // the row.
                uint32_t code = p[0];
                uint32_t count = code & 0x7F;
                if (count <= SHORT_CODE || !LongCodeFits(p, count, buffer + available)) {
                    break;  // a row repeat, a 0x80 fill, or a literal reaching the last byte delivered
                }
                for (uint32_t k = 0; k < staged; k += 16) {
                    Store16(row + column + k, Load16(stage + k));
                }
                column += staged;
                for (;;) {
                    p = PlaceLongCode(row + column, p, count);
                    column += count;
                    if (p >= fastEnd || column >= outLimit) {
                        break;
                    }
                    code = p[0];
                    count = code & 0x7F;
                    if (count <= SHORT_CODE || !LongCodeFits(p, count, buffer + available)) {
                        break;
                    }
                }
                s = stage;
                sLimit = stage + StageRoom(column, outLimit);
                continue;
            }
            if (staged < STAGE_PIECE || column + staged >= outLimit) {
                break;
            }
            // A full staging area: its whole blocks to the row, the rest kept.
            const uint32_t out = staged & ~15u;
            for (uint32_t k = 0; k < out; k += 16) {
                Store16(row + column + k, Load16(stage + k));
            }
            Store16(stage, Load16(stage + out));
            column += out;
            s = stage + (staged - out);
            sLimit = stage + StageRoom(column, outLimit);
        }
        const uint32_t staged = static_cast<uint32_t>(s - stage);
        if (staged != 0) {
            Sse2Blocks::Copy(row + column, stage, staged);
            column += staged;
        }
        position = static_cast<uint32_t>(p - buffer);
        if (column >= end) {
            break;
        }
        // The code at position, which the stretch did not take.
        int32_t result;
        if (!TakeNextCode<Sse2Blocks>(decoder, &position, &available, row, rowBufferSize,
                                      rowBytes, &column, &result)) {
            return result;
        }
    }
    decoder->position = position;
    return static_cast<int32_t>(column);
}

SSE2_TARGET int32_t EncodeRowSse2(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    return EncodeRowLoop<Sse2Blocks>(encoder, row, rowBytes);
}
