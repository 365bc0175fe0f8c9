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

// A literal run of more than 16 bytes.
inline bool IsLongLiteral(uint32_t code)
{
    return code - 1 >= 16 && code < WPG_CODE_RUN_FLAG;
}

}  // namespace

// DecodeRowLoop with a first step for stretches of codes far from the read
// buffer's end (most codes): each code of up to 16 bytes is placed with one
// 16-byte store, without a branch on its kind, and a longer run with 16-byte
// stores of its value, into a small staging area, whose whole 16-byte
// blocks (once it holds STAGE_PIECE bytes), and the rest when the stretch
// ends, go to the row buffer exactly, so no byte behind the codes' output is
// touched. Longer literal runs, and codes the stretch does not take, go to
// the shared loop's steps.
SSE2_TARGET int32_t DecodeRowSse2(RowDecoder* decoder, uint8_t* row, uint32_t rowBufferSize,
                                  int32_t rowBytes)
{
    const uint8_t* const buffer = decoder->readBuffer;
    const uint32_t bufferSize = decoder->readBufferSize;
    const uint32_t end = static_cast<uint32_t>(rowBytes);
    uint32_t position = decoder->position;
    uint32_t available = decoder->available;
    uint32_t column = 0;
    // Below STAGE_PIECE bytes before a code, which stores at most 256.
    uint8_t stage[STAGE_PIECE + 256];
    for (;;) {
        uint32_t staged = 0;  // bytes in stage, bound for row + column
        // Each code taken here lies before the last byte delivered (taking
        // it neither refills nor tops up), its 16 bytes behind the code byte
        // lie inside the read buffer, and its output fits the row buffer.
        while (position + 17 <= bufferSize) {
            // The code's kind, count and length worked out without branches
            // (the kinds alternate unpredictably): a run has its high bit
            // set; for the 0x80 fill the count is the operand and the value
            // 0xFF; a literal's count is its code byte.
            const uint32_t code = buffer[position];
            const uint32_t operand = buffer[position + 1];
            const uint32_t run = code >> 7;
            const uint32_t fill = static_cast<uint32_t>(code == WPG_CODE_FILL_FF);
            const uint32_t count = (code & 0x7F) | (operand & (0 - fill));
            const uint32_t step = 1 + ((code & (run - 1)) | run);
            if (code == WPG_CODE_ROW_REPEAT || position + step >= available ||
                column + staged + count > rowBufferSize) {
                break;
            }
            const __m128i runMask = _mm_set1_epi8(static_cast<char>(0 - run));
            const __m128i value = _mm_set1_epi8(static_cast<char>(operand | (0 - fill)));
            if (count <= 16) {
                Store16(stage + staged, _mm_or_si128(_mm_and_si128(runMask, value),
                                                     _mm_andnot_si128(runMask, Load16(buffer + position + 1))));
            } else if (run != 0) {
                for (uint32_t k = 0; k < count; k += 16) {
                    Store16(stage + staged + k, value);
                }
            } else {
                break;  // a longer literal: the loop below
            }
            staged += count;
            position += step;
            if (column + staged >= end) {
                break;
            }
            if (staged >= STAGE_PIECE) {
                const uint32_t out = staged & ~15u;
                for (uint32_t k = 0; k < out; k += 16) {
                    Store16(row + column + k, Load16(stage + k));
                }
                Store16(stage, Load16(stage + out));
                column += out;
                staged -= out;
            }
        }
        if (staged != 0) {
            Sse2Blocks::Copy(row + column, stage, staged);
            column += staged;
        }
        if (column >= end) {
            break;
        }
        // Longer literal runs (and codes near the buffer's end) one after the
        // other, as DecodeRowLoop takes them, until another kind comes.
        CodeTaken taken;
        do {
            taken = TakeWholeCode<Sse2Blocks>(decoder, &position, available, row, rowBufferSize,
                                              &column);
        } while (taken == CodeTaken::Yes && column < end && IsLongLiteral(buffer[position]));
        if (taken == CodeTaken::RowRepeat) {
            column = end;
            break;
        }
        if (taken == CodeTaken::Yes) {
            if (column >= end) {
                break;
            }
            continue;
        }
        int32_t result;
        if (!TakeCodeByteByByte(decoder, &position, &available, row, rowBufferSize, rowBytes,
                                &column, &result)) {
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
