#include "codec/row_decoder.h"

#include <cstring>

#include "codec/row_kernels.h"
#include "codec/wpg_format.h"

namespace {

// A fill of the whole buffer. A count above the size asked for (an error
// value) delivers nothing.
void Fill(RowDecoder* decoder)
{
    uint32_t count = StreamRead(&decoder->stream, decoder->readBuffer, decoder->readBufferSize);
    decoder->available = count <= decoder->readBufferSize ? count : 0;
    decoder->position = 0;
}

// Asks for the bytes behind those delivered, when the next one is wanted and
// no fill brought it; false (and the decoder failed) when none arrive.
bool TopUp(RowDecoder* decoder)
{
    if (!decoder->failed) {
        uint32_t room = decoder->readBufferSize - decoder->available;
        uint32_t count =
            StreamRead(&decoder->stream, decoder->readBuffer + decoder->available, room);
        if (count != 0 && count <= room) {
            decoder->available += count;
            return true;
        }
    }
    decoder->failed = true;
    return false;
}

// Called after bytes were taken: refills at once when the buffer's last byte went.
void AfterTaking(RowDecoder* decoder)
{
    if (decoder->position == decoder->readBufferSize) {
        Fill(decoder);
    }
}

// Writes count copies of value from column on, as far as the buffer reaches.
void StoreRun(uint8_t* rowBuffer, uint32_t rowBufferSize, uint32_t column, uint32_t count,
              uint8_t value)
{
    if (column < rowBufferSize) {
        uint32_t room = rowBufferSize - column;
        std::memset(rowBuffer + column, value, count < room ? count : room);
    }
}

// Takes a literal run's count bytes and writes them from column on, as far as
// the buffer reaches; bytes beyond it are still taken.
//
// Block copy: each pass copies the bytes from position up to the end of what
// the fills delivered (position < available <= readBufferSize on entry to the
// copy), so bytes are taken in the same order and the buffer is refilled at the
// same moments as byte by byte.
void CopyLiteral(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize, uint32_t column,
                 uint32_t count)
{
    while (count > 0) {
        if (decoder->position >= decoder->available && !TopUp(decoder)) {
            return;
        }
        uint32_t chunk = decoder->available - decoder->position;
        if (chunk > count) {
            chunk = count;
        }
        if (column < rowBufferSize) {
            uint32_t room = rowBufferSize - column;
            std::memcpy(rowBuffer + column, decoder->readBuffer + decoder->position,
                        chunk < room ? chunk : room);
        }
        decoder->position += chunk;
        column += chunk;
        count -= chunk;
        AfterTaking(decoder);
    }
}

}  // namespace

void StartRowDecoder(RowDecoder* decoder, const ByteStream* stream, uint8_t* readBuffer,
                     uint32_t readBufferSize)
{
    decoder->stream = *stream;
    decoder->readBuffer = readBuffer;
    decoder->readBufferSize = readBufferSize;
    decoder->position = 0;
    decoder->pendingRepeats = 0;
    decoder->available = 0;
    decoder->failed = false;
    Fill(decoder);
}

uint8_t TakeCodedByte(RowDecoder* decoder)
{
    if (decoder->position >= decoder->available && !TopUp(decoder)) {
        return 0;
    }
    uint8_t byte = decoder->readBuffer[decoder->position++];
    AfterTaking(decoder);
    return byte;
}

int32_t DecodeCodeByteByByte(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize,
                             int32_t column, bool* rowEnded)
{
    uint8_t code = TakeCodedByte(decoder);
    if (code == WPG_CODE_ROW_REPEAT) {
        decoder->pendingRepeats = RowRepeatsOwed(TakeCodedByte(decoder));
        *rowEnded = true;
        return column;
    }
    if (code & WPG_CODE_RUN_FLAG) {
        uint8_t operand = TakeCodedByte(decoder);
        uint32_t count = code == WPG_CODE_FILL_FF ? operand : code - WPG_CODE_RUN_FLAG;
        uint8_t value = code == WPG_CODE_FILL_FF ? WPG_FILL_BYTE : operand;
        if (!decoder->failed) {
            StoreRun(rowBuffer, rowBufferSize, static_cast<uint32_t>(column), count, value);
        }
        return column + static_cast<int32_t>(count);
    }
    CopyLiteral(decoder, rowBuffer, rowBufferSize, static_cast<uint32_t>(column), code);
    return column + code;
}

int32_t DecodeRow(RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize, int32_t rowBytes)
{
    if (rowBytes <= 0 || decoder->failed) {
        return 0;
    }
    if (decoder->pendingRepeats != 0) {
        // A repeated row: the buffer already holds it.
        --decoder->pendingRepeats;
        return rowBytes;
    }
    return ActiveRowKernels() == ROW_KERNELS_SSE2
               ? DecodeRowSse2(decoder, rowBuffer, rowBufferSize, rowBytes)
               : DecodeRowPlain(decoder, rowBuffer, rowBufferSize, rowBytes);
}
