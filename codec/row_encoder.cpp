/*
 * Collects run-length codes in the caller's buffer and writes it to the stream each time it fills.
 * EncodeRow hands a row to one of two equivalent loops, which come back to PutOutputBytes when a
 * code would fill the buffer. Bytes carry over between rows, so FlushOutput must follow the last
 * one.
 */
#include "codec/row_encoder.h"

#include "codec/row_kernels.h"
#include "common/result_codes.h"

int32_t PutOutputBytes(RowEncoder* encoder, const uint8_t* bytes, uint32_t count, uint8_t mask)
{
    while (count > 0) {
        // With position 32766 and count 5, two bytes complete this buffer and three start the
        // next.
        uint32_t room = OUTPUT_BUFFER_SIZE - encoder->position;
        uint32_t chunk = count < room ? count : room;
        uint8_t* out = encoder->output + encoder->position;
        for (uint32_t i = 0; i < chunk; ++i) {
            out[i] = bytes[i] ^ mask;
        }
        encoder->position += chunk;
        bytes += chunk;
        count -= chunk;
        if (encoder->position == OUTPUT_BUFFER_SIZE) {
            if (StreamWrite(&encoder->stream, encoder->output, OUTPUT_BUFFER_SIZE) !=
                OUTPUT_BUFFER_SIZE) {
                return RC_WRITE_FAILED;
            }
            encoder->position = 0;
        }
    }
    return RC_OK;
}

int32_t PutOutputByte(RowEncoder* encoder, uint8_t byte)
{
    return PutOutputBytes(encoder, &byte, 1, 0);
}

int32_t EncodeRow(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    if (rowBytes <= 0) {
        return RC_OK;
    }
    return ActiveRowKernels() == ROW_KERNELS_SSE2 ? EncodeRowSse2(encoder, row, rowBytes)
                                                  : EncodeRowPlain(encoder, row, rowBytes);
}

int32_t FlushOutput(RowEncoder* encoder)
{
    // The position is not reset, so a second call would write the same bytes again.
    uint32_t count = encoder->position;
    return StreamWrite(&encoder->stream, encoder->output, count) == count ? RC_OK
                                                                          : RC_WRITE_FAILED;
}
