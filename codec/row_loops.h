// The hot loops of the row decoder and encoder, written once over a set of
// byte-block primitives. row_kernels_plain.cpp and row_kernels_sse2.cpp each
// include this file once, with their own primitives (blocks_plain.h,
// blocks_sse2.h) and ROW_LOOP_TARGET (empty, or the SSE2 target attribute).
//
// What the primitives do (Blocks::...):
//   Copy(to, from, n)            n >= 1 bytes, exactly: nothing outside
//                                to[0..n) is written, nothing outside from[0..n) read
//   Fill(to, v, n)               n = 0..255 copies of v, exactly
//   RunLength(p, limit)          how many bytes from p[0] on equal p[0], at most
//                                limit; p[0..limit) readable, limit >= 2
//   LiteralLength(p, left, cap)  how many bytes from p[0] on are literal (byte j
//                                is when j + 1 == left or p[j] != p[j + 1]), at
//                                most cap; p[0..left) readable, 1 <= cap <= left,
//                                p[0] literal
//   CopyInverted(to, from, n, m) n = 1..125 bytes XORed with m, exactly
//   CopyInverted16(to, from, m)  16 bytes XORed with m
#pragma once

#ifndef ROW_LOOP_TARGET
#error "include row_loops.h from a row_kernels_*.cpp, which defines ROW_LOOP_TARGET"
#endif

#include <cstdint>

#include "codec/row_decoder.h"
#include "codec/row_encoder.h"
#include "codec/wpg_format.h"
#include "common/result_codes.h"

namespace {

enum class CodeTaken { No, Yes, RowRepeat };

// One code at once, when it can be: every byte of the code lies inside the
// bytes delivered and before the last of them, so taking it neither refills
// nor tops up the buffer (those happen only when the last byte delivered is
// taken, or one beyond it is wanted); and every byte it produces fits the
// row buffer, so none is clipped. Otherwise nothing is taken (No), and the
// code is left to the byte-by-byte path. A row repeat code sets the repeats
// owed and ends the row (RowRepeat).
template <class Blocks>
ROW_LOOP_TARGET inline CodeTaken TakeWholeCode(RowDecoder* decoder, uint32_t* position,
                                               uint32_t available, uint8_t* row,
                                               uint32_t rowBufferSize, uint32_t* column)
{
    const uint8_t* const buffer = decoder->readBuffer;
    const uint32_t left = available > *position ? available - *position : 0;
    if (left <= 2) {
        return CodeTaken::No;
    }
    const uint32_t code = buffer[*position];
    const uint32_t operand = buffer[*position + 1];
    if (code & WPG_CODE_RUN_FLAG) {
        const bool fill = code == WPG_CODE_FILL_FF;
        const uint32_t count = fill ? operand : code - WPG_CODE_RUN_FLAG;
        if (*column + count > rowBufferSize) {
            return CodeTaken::No;
        }
        Blocks::Fill(row + *column, fill ? WPG_FILL_BYTE : static_cast<uint8_t>(operand), count);
        *position += 2;
        *column += count;
        return CodeTaken::Yes;
    }
    if (code == WPG_CODE_ROW_REPEAT) {
        decoder->pendingRepeats = RowRepeatsOwed(static_cast<uint8_t>(operand));
        *position += 2;
        return CodeTaken::RowRepeat;
    }
    if (left <= code + 1 || *column + code > rowBufferSize) {
        return CodeTaken::No;
    }
    Blocks::Copy(row + *column, buffer + *position + 1, code);
    *position += 1 + code;
    *column += code;
    return CodeTaken::Yes;
}

// The code at the decoder's position taken byte by byte (it reaches the
// last byte delivered or beyond, or the row buffer's end), the state going
// back to the decoder first and coming from it after. False when the row is
// done (a row repeat, the row's end reached, or the data ran out), with
// *result what DecodeRow returns.
ROW_LOOP_TARGET inline bool TakeCodeByteByByte(RowDecoder* decoder, uint32_t* position,
                                               uint32_t* available, uint8_t* row,
                                               uint32_t rowBufferSize, int32_t rowBytes,
                                               uint32_t* column, int32_t* result)
{
    decoder->position = *position;
    bool rowEnded = false;
    int32_t after = DecodeCodeByteByByte(decoder, row, rowBufferSize,
                                         static_cast<int32_t>(*column), &rowEnded);
    if (rowEnded) {
        *result = rowBytes;
        return false;
    }
    if (decoder->failed || after >= rowBytes) {
        *result = after;
        return false;
    }
    *column = static_cast<uint32_t>(after);
    *position = decoder->position;
    *available = decoder->available;
    return true;
}

// The code at *position, whole when it can be, else byte by byte. False when
// the row is done, the position back in the decoder, with *result what
// DecodeRow returns.
template <class Blocks>
ROW_LOOP_TARGET inline bool TakeNextCode(RowDecoder* decoder, uint32_t* position,
                                         uint32_t* available, uint8_t* row,
                                         uint32_t rowBufferSize, int32_t rowBytes,
                                         uint32_t* column, int32_t* result)
{
    const CodeTaken taken =
        TakeWholeCode<Blocks>(decoder, position, *available, row, rowBufferSize, column);
    if (taken == CodeTaken::No) {
        return TakeCodeByteByByte(decoder, position, available, row, rowBufferSize, rowBytes,
                                  column, result);
    }
    if (taken == CodeTaken::Yes && *column < static_cast<uint32_t>(rowBytes)) {
        return true;
    }
    decoder->position = *position;
    *result = taken == CodeTaken::RowRepeat ? rowBytes : static_cast<int32_t>(*column);
    return false;
}

// One row, as DecodeRow defines it (entry checks done: rowBytes > 0, not
// failed, no repeat owed). State lives in locals and goes back to the
// decoder when the row ends or a code is left to the byte-by-byte path.
template <class Blocks>
ROW_LOOP_TARGET int32_t DecodeRowLoop(RowDecoder* decoder, uint8_t* row, uint32_t rowBufferSize,
                                      int32_t rowBytes)
{
    uint32_t position = decoder->position;
    uint32_t available = decoder->available;
    uint32_t column = 0;
    int32_t result;
    while (TakeNextCode<Blocks>(decoder, &position, &available, row, rowBufferSize, rowBytes,
                                &column, &result)) {
    }
    return result;
}

// One row, as EncodeRow defines it (rowBytes > 0). Each code is found whole
// (its run or literal stretch measured at once) and then put out; a code
// that would fill the output buffer goes through PutOutputBytes, which
// writes the buffer the moment its last byte is placed.
template <class Blocks>
ROW_LOOP_TARGET int32_t EncodeRowLoop(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    uint8_t* const output = encoder->output;
    uint32_t position = encoder->position;
    const uint8_t mask = encoder->invert ? 0xFF : 0x00;
    const uint32_t count = static_cast<uint32_t>(rowBytes);
    uint32_t i = 0;
    while (i < count) {
        const uint32_t left = count - i;
        if (left >= 2 && row[i] == row[i + 1]) {
            // A repeat run: the stretch of equal bytes, cut at 126.
            const uint32_t run =
                Blocks::RunLength(row + i, left < uint32_t{MAX_RUN_LENGTH} ? left : MAX_RUN_LENGTH);
            const uint8_t code[2] = {static_cast<uint8_t>(WPG_CODE_RUN_FLAG + run),
                                     static_cast<uint8_t>(row[i] ^ mask)};
            if (position + 2 < OUTPUT_BUFFER_SIZE) {
                output[position] = code[0];
                output[position + 1] = code[1];
                position += 2;
            } else {
                encoder->position = position;
                if (PutOutputBytes(encoder, code, 2, 0) != RC_OK) {
                    return RC_WRITE_FAILED;
                }
                position = encoder->position;
            }
            i += run;
        } else {
            // A literal run: bytes up to the next pair of equal ones, cut at 125.
            const uint32_t cap = left < uint32_t{MAX_LITERAL_LENGTH} ? left : MAX_LITERAL_LENGTH;
            const uint32_t literal = Blocks::LiteralLength(row + i, left, cap);
            if (position + 1 + literal < OUTPUT_BUFFER_SIZE) {
                output[position] = static_cast<uint8_t>(literal);
                if (literal <= 16 && left >= 16 && position + 17 <= OUTPUT_BUFFER_SIZE) {
                    // Sixteen bytes at once; those behind the run are placed
                    // again by the codes after it before the buffer is written.
                    Blocks::CopyInverted16(output + position + 1, row + i, mask);
                } else {
                    Blocks::CopyInverted(output + position + 1, row + i, literal, mask);
                }
                position += 1 + literal;
            } else {
                encoder->position = position;
                const uint8_t code = static_cast<uint8_t>(literal);
                if (PutOutputBytes(encoder, &code, 1, 0) != RC_OK ||
                    PutOutputBytes(encoder, row + i, literal, mask) != RC_OK) {
                    return RC_WRITE_FAILED;
                }
                position = encoder->position;
            }
            i += literal;
        }
    }
    encoder->position = position;
    return RC_OK;
}

}  // namespace
