// The row encoder and decoder over a whole image, through a memory stream:
// the encoder codes every row into one output buffer of OUTPUT_BUFFER_SIZE
// bytes that goes to the stream when full; the decoder reads the stream back
// in blocks of READ_BUFFER_SIZE into one row buffer sized as load sizes it.
// The calling thread's file functions must be the stream's.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/memory_stream.h"

constexpr uint32_t READ_BUFFER_SIZE = 32768;

struct RowCodecBuffers {
    std::vector<uint8_t> output;      // the encoder's output buffer
    std::vector<uint8_t> readBuffer;  // the decoder's read buffer
    std::vector<uint8_t> rowBuffer;   // 4 x width + 16, as load makes it
};

RowCodecBuffers MakeRowCodecBuffers(int32_t rowBytes);

// Codes rows (rows x rowBytes bytes) into the stream, replacing what it held.
// False when a write failed.
bool EncodeRows(MemoryStream* stream, RowCodecBuffers* buffers, const uint8_t* rows,
                int32_t rowBytes, int32_t rowCount);

// Decodes rowCount rows from the stream's start. With into non-null, each row
// is appended there. False when a row did not end at rowBytes or the coded
// data ran out.
bool DecodeRows(MemoryStream* stream, RowCodecBuffers* buffers, int32_t rowBytes,
                int32_t rowCount, std::vector<uint8_t>* into);
