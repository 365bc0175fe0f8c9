// The row encoder: run-length codes rows one at a time into one output
// buffer, which goes to the file each time it is full.
//
// It writes two codes only: literal runs of 1 to 125 bytes (code bytes 01 to
// 7D) and repeat runs of 2 to 126 equal bytes (82 to FE). With invert set,
// every pixel byte goes out complemented; code bytes never are.
#pragma once

#include <cstdint>

#include "codec/byte_stream.h"

constexpr uint32_t OUTPUT_BUFFER_SIZE = 32768;
constexpr int32_t MAX_LITERAL_LENGTH = 125;
constexpr int32_t MAX_RUN_LENGTH = 126;

struct RowEncoder {
    uint8_t* output;    // OUTPUT_BUFFER_SIZE bytes, owned by the caller
    uint32_t position;  // bytes held in output; below OUTPUT_BUFFER_SIZE between calls
    ByteStream stream;  // where full buffers go
    bool invert;
};

// Codes one row (rowBytes 0 or less adds nothing). RC_OK, or RC_WRITE_FAILED
// as soon as a write of the full buffer falls short; the rest of the row is
// then not coded.
int32_t EncodeRow(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes);

// Appends a byte and writes the buffer out the moment it has become full.
int32_t PutOutputByte(RowEncoder* encoder, uint8_t byte);

// Appends count bytes, each XORed with mask (0xFF complements), with the
// writes of count calls of PutOutputByte.
int32_t PutOutputBytes(RowEncoder* encoder, const uint8_t* bytes, uint32_t count, uint8_t mask);

// Writes the bytes held with one write, also when there are none: RC_OK when
// the write reports exactly that many bytes, RC_WRITE_FAILED otherwise.
int32_t FlushOutput(RowEncoder* encoder);
