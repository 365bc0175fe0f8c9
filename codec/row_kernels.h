// The hot loops of the row decoder and encoder, in two builds: plain (any
// x86) and SSE2. DecodeRow and EncodeRow run the SSE2 build where the
// processor has it (always in the Windows build, whose every supported system
// requires it; on Linux by cpuid) and the plain build elsewhere. Both give the
// same bytes, fills and writes.
#pragma once

#include <cstdint>

struct RowDecoder;
struct RowEncoder;

enum RowKernels : int32_t {
    ROW_KERNELS_PLAIN = 0,
    ROW_KERNELS_SSE2 = 1,
};

// The build DecodeRow and EncodeRow run.
RowKernels ActiveRowKernels();

// For the tests and the benchmark: run this build from now on (SSE2 only
// where the processor has it). Returns the build now in force.
RowKernels SelectRowKernels(RowKernels kernels);

// DecodeRow and EncodeRow past their entry checks: rowBytes is above 0, and
// the decoder has not failed and owes no repeated row.
int32_t DecodeRowPlain(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                       int32_t rowBytes);
int32_t DecodeRowSse2(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                      int32_t rowBytes);
int32_t EncodeRowPlain(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes);
int32_t EncodeRowSse2(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes);
