/*
 * Runs the row encoder and decoder over whole images against a MemoryStream, with working buffers
 * that the caller makes once and can reuse. DecodeRows rewinds the stream that EncodeRows filled,
 * so it needs the same rowBytes and row count.
 */
#include "bench/row_codec_runs.h"

#include "codec/row_decoder.h"
#include "codec/row_encoder.h"
#include "context/result_codes.h"

RowCodecBuffers MakeRowCodecBuffers(int32_t rowBytes)
{
    return {std::vector<uint8_t>(OUTPUT_BUFFER_SIZE), std::vector<uint8_t>(READ_BUFFER_SIZE),
            std::vector<uint8_t>(4 * static_cast<size_t>(rowBytes) + 16)};
}

bool EncodeRows(MemoryStream* stream, RowCodecBuffers* buffers, const uint8_t* rows,
                int32_t rowBytes, int32_t rowCount)
{
    stream->data.clear();
    stream->position = 0;
    RowEncoder encoder{};
    encoder.output = buffers->output.data();
    encoder.fileHandle = STREAM_HANDLE;
    for (int32_t y = 0; y < rowCount; ++y) {
        if (EncodeRow(&encoder, rows + static_cast<size_t>(y) * rowBytes, rowBytes) != RC_OK) {
            return false;
        }
    }
    // The last coded bytes may still sit in the output buffer, and without this flush the stream
    // would end short.
    return FlushOutput(&encoder) == RC_OK;
}

bool DecodeRows(MemoryStream* stream, RowCodecBuffers* buffers, int32_t rowBytes,
                int32_t rowCount, std::vector<uint8_t>* into)
{
    stream->position = 0;
    RowDecoder decoder;
    StartRowDecoder(&decoder, STREAM_HANDLE, buffers->readBuffer.data(), READ_BUFFER_SIZE);
    uint8_t* row = buffers->rowBuffer.data();
    const uint32_t size = static_cast<uint32_t>(buffers->rowBuffer.size());
    bool complete = true;
    for (int32_t y = 0; y < rowCount; ++y) {
        // A bad row clears the result but does not stop the loop, so into still grows by rowBytes
        // for every row.
        complete &= DecodeRow(&decoder, row, size, rowBytes) == rowBytes;
        if (into != nullptr) into->insert(into->end(), row, row + rowBytes);
    }
    return complete && !decoder.failed;
}
