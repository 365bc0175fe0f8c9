// The row loops with the plain primitives: 32-bit words, any x86.
#include "codec/row_kernels.h"

#define ROW_LOOP_TARGET
#include "codec/blocks_plain.h"
#include "codec/row_loops.h"

int32_t DecodeRowPlain(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                       int32_t rowBytes)
{
    return DecodeRowLoop<PlainBlocks>(decoder, rowBuffer, rowBufferSize, rowBytes);
}

int32_t EncodeRowPlain(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    return EncodeRowLoop<PlainBlocks>(encoder, row, rowBytes);
}
