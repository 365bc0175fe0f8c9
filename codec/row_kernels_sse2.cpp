// The row loops with the SSE2 primitives, compiled for SSE2 whatever the
// build's target (the functions' target attribute); run only where the
// processor has it (row_kernels.cpp).
#include "codec/row_kernels.h"

#include "codec/blocks_sse2.h"

#define ROW_LOOP_TARGET SSE2_TARGET
#include "codec/row_loops.h"

SSE2_TARGET int32_t DecodeRowSse2(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                                  int32_t rowBytes)
{
    return DecodeRowLoop<Sse2Blocks>(decoder, rowBuffer, rowBufferSize, rowBytes);
}

SSE2_TARGET int32_t EncodeRowSse2(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    return EncodeRowLoop<Sse2Blocks>(encoder, row, rowBytes);
}
