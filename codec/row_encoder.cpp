#include "codec/row_encoder.h"

#include <cstring>

#include "codec/byte_stream.h"
#include "common/result_codes.h"
#include "codec/wpg_format.h"

namespace {

// Appends count bytes, writing the buffer each time it fills: the same writes
// as count calls of PutOutputByte.
int32_t PutOutputBytes(RowEncoder* encoder, const uint8_t* bytes, uint32_t count)
{
    while (count > 0) {
        uint32_t room = OUTPUT_BUFFER_SIZE - encoder->position;
        uint32_t chunk = count < room ? count : room;
        std::memcpy(encoder->output + encoder->position, bytes, chunk);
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

int32_t PutLiteralRun(RowEncoder* encoder)
{
    uint8_t count = encoder->literalCount;
    encoder->literalCount = 0;
    if (PutOutputByte(encoder, count) != RC_OK) {
        return RC_WRITE_FAILED;
    }
    return PutOutputBytes(encoder, encoder->literal, count);
}

}  // namespace

int32_t PutOutputByte(RowEncoder* encoder, uint8_t byte)
{
    return PutOutputBytes(encoder, &byte, 1);
}

int32_t EncodeRow(RowEncoder* encoder, const uint8_t* row, int32_t rowBytes)
{
    const uint8_t mask = encoder->invert ? 0xFF : 0x00;
    encoder->literalCount = 0;
    int32_t i = 0;
    while (i < rowBytes) {
        // k: how many bytes after row[i] equal it, at most 125, within the row.
        int32_t k = 0;
        while (i + k < rowBytes - 1 && k < MAX_RUN_LENGTH - 1 && row[i + k] == row[i + k + 1]) {
            ++k;
        }
        if (k == 0 && encoder->literalCount < MAX_LITERAL_LENGTH) {
            encoder->literal[encoder->literalCount++] = row[i] ^ mask;
            ++i;
            continue;
        }
        if (encoder->literalCount > 0 && PutLiteralRun(encoder) != RC_OK) {
            return RC_WRITE_FAILED;
        }
        if (k > 0) {
            // A repeat run of k + 1 bytes. With k = 0 the literal buffer was
            // full, and row[i] starts the next literal run.
            if (PutOutputByte(encoder, static_cast<uint8_t>(WPG_CODE_RUN_FLAG + k + 1)) != RC_OK ||
                PutOutputByte(encoder, row[i + k] ^ mask) != RC_OK) {
                return RC_WRITE_FAILED;
            }
            i += k + 1;
        }
    }
    if (encoder->literalCount > 0 && PutLiteralRun(encoder) != RC_OK) {
        return RC_WRITE_FAILED;
    }
    return RC_OK;
}

int32_t FlushOutput(RowEncoder* encoder)
{
    uint32_t count = encoder->position;
    return StreamWrite(&encoder->stream, encoder->output, count) == count ? RC_OK
                                                                                  : RC_WRITE_FAILED;
}
