// The row decoder: turns run-length coded rows back into rows of bytes, one
// row per call, reading the file in blocks of the host's chosen size.
#pragma once

#include <cstdint>

#include "codec/byte_stream.h"

struct RowDecoder {
    ByteStream stream;
    uint8_t* readBuffer;
    uint32_t readBufferSize;  // at least 1; every fill asks for exactly this many bytes
    uint32_t position;        // next byte to take; always below readBufferSize
    uint32_t pendingRepeats;  // rows a row repeat code still owes, 0 to 254
    uint32_t available;       // bytes of readBuffer that the fills delivered
    bool failed;              // the coded data ran out; sticks once set
};

// Sets the decoder up and makes the first fill of the read buffer.
void StartRowDecoder(RowDecoder* decoder, const ByteStream* stream, uint8_t* readBuffer,
                     uint32_t readBufferSize);

// The next coded byte. The buffer is filled again the moment its last byte is
// taken. A byte that no fill delivered is asked for once more (into the rest
// of the buffer); when that read delivers nothing either, the decoder fails
// and the byte reads as 0.
uint8_t TakeCodedByte(RowDecoder* decoder);

// Decodes one row into rowBuffer from byte 0 and returns the end column:
// rowBytes for a complete row, more when the row's last code overran it (its
// bytes are written behind the row where the buffer has room, never at or
// beyond rowBufferSize). Bytes the codes do not produce keep their values.
// After a failure (RowDecoder::failed) the row is incomplete and the column
// means nothing.
int32_t DecodeRow(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                  int32_t rowBytes);

// One code taken byte by byte through TakeCodedByte, with its fills and
// top-ups: what DecodeRow does where a code reaches the end of the bytes
// delivered or of the row buffer. Returns the column after the code; a row
// repeat code sets *rowEnded instead.
int32_t DecodeCodeByteByByte(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                             int32_t column, bool* rowEnded);
