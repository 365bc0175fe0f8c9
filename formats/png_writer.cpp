/*
 * Streams one picture into a PNG file without holding more than one converted row and one buffer
 * of compressed bytes. BeginPng writes the header chunks and starts zlib, WritePngRow converts and
 * deflates each row in turn from the top, and FinishPng flushes what zlib still holds and writes
 * IEND. Deflate is the one place where compressed bytes become IDAT chunks. Nothing here counts
 * the rows, so the caller must pass exactly as many as the picture's height.
 */
#include "formats/png_writer.h"

#include <cstring>

#include "formats/image_resolution.h"

using namespace wpghost;

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t IDAT_SIZE = 65536;  // compressed bytes per IDAT chunk
constexpr uint8_t COLOR_GREY = 0;
constexpr uint8_t COLOR_RGB = 2;
constexpr uint8_t COLOR_INDEXED = 3;
constexpr uint8_t PHYS_UNIT_METRE = 1;

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Length, type, data, and the CRC of type and data.
bool WriteChunk(OutputFile* file, const char* type, const uint8_t* data, size_t length)
{
    uint8_t head[8];
    PutBe32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0) {  // zlib takes a null buffer as a request for the starting value
        crc = crc32(crc, data, static_cast<uInt>(length));
    }
    uint8_t tail[4];
    PutBe32(tail, static_cast<uint32_t>(crc));
    return AppendBytes(file, head, sizeof head) && (length == 0 || AppendBytes(file, data, length)) &&
           AppendBytes(file, tail, sizeof tail);
}

bool WriteHeaderChunks(OutputFile* file, const WpgPicture& picture, const OutputForm& form)
{
    uint8_t header[13];
    PutBe32(header, static_cast<uint32_t>(picture.width));
    PutBe32(header + 4, static_cast<uint32_t>(picture.height));
    // PNG counts bits per sample, so RGB is 8 whatever form.bits says; one-channel forms use
    // form.bits directly.
    header[8] = form.kind == OutputKind::PngRgb ? 8 : static_cast<uint8_t>(form.bits);
    header[9] = form.kind == OutputKind::PngIndexed ? COLOR_INDEXED
                : form.kind == OutputKind::PngGrey  ? COLOR_GREY
                                                    : COLOR_RGB;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, each row's filter type 0
    header[12] = 0;  // no interlace
    if (!AppendBytes(file, PNG_SIGNATURE, sizeof PNG_SIGNATURE) ||
        !WriteChunk(file, "IHDR", header, sizeof header)) {
        return false;
    }
    // The resolution is left out unless both directions are known. pHYs has to stand before the
    // first IDAT, which holds because rows come later.
    if (picture.xResolution > 0 && picture.yResolution > 0) {
        uint8_t physical[9];
        PutBe32(physical, static_cast<uint32_t>(DpiToPixelsPerMetre(picture.xResolution)));
        PutBe32(physical + 4, static_cast<uint32_t>(DpiToPixelsPerMetre(picture.yResolution)));
        physical[8] = PHYS_UNIT_METRE;
        if (!WriteChunk(file, "pHYs", physical, sizeof physical)) {
            return false;
        }
    }
    if (form.kind == OutputKind::PngIndexed) {
        // Every index the depth can hold: rows may use entries the file's
        // colour map leaves undefined, which are black.
        uint8_t palette[WPG_PALETTE_SIZE * 3];
        // At 4 bits this gives 16 entries, a PLTE of 48 bytes.
        size_t entries = size_t{1} << form.bits;
        for (size_t i = 0; i < entries; ++i) {
            palette[3 * i] = picture.palette[i].red;
            palette[3 * i + 1] = picture.palette[i].green;
            palette[3 * i + 2] = picture.palette[i].blue;
        }
        return WriteChunk(file, "PLTE", palette, 3 * entries);
    }
    return true;
}

// Runs deflate over what is pending with flush, writing every full IDAT.
bool Deflate(PngWriter* writer, int flush)
{
    z_stream& stream = writer->stream;
    for (;;) {
        int result = deflate(&stream, flush);
        // Z_BUF_ERROR is not a failure: deflate returns it when it can make no progress, as when a
        // full buffer was just written and no input is left. The tests below then end the loop.
        if (result == Z_STREAM_ERROR) {
            writer->file->failed = true;
            writer->file->message = "cannot compress the PNG rows";
            return false;
        }
        size_t filled = IDAT_SIZE - stream.avail_out;
        bool finished = flush == Z_FINISH && result == Z_STREAM_END;
        // A chunk goes out when the buffer is full or, at the end, partly filled. If the stream
        // ends exactly on a full buffer, the next pass finds filled at 0 and writes no empty IDAT.
        if (stream.avail_out == 0 || (finished && filled > 0)) {
            if (!WriteChunk(writer->file, "IDAT", writer->chunk.data(), filled)) {
                return false;
            }
            stream.next_out = writer->chunk.data();
            stream.avail_out = IDAT_SIZE;
            continue;
        }
        // For a row, returning means zlib has consumed all of line, which may then be overwritten;
        // its compressed bytes may still wait in zlib or in chunk.
        if (finished || (flush == Z_NO_FLUSH && stream.avail_in == 0)) {
            return true;
        }
    }
}

}  // namespace

// Keeps pointers to file and form, so both must outlive the writer.
bool BeginPng(PngWriter* writer, OutputFile* file, const WpgPicture& picture, const OutputForm& form)
{
    writer->file = file;
    writer->form = &form;
    if (!WriteHeaderChunks(file, picture, form)) {
        return false;
    }
    // The extra first byte is the row's filter type. WritePngRow converts from offset 1 on, so it
    // stays 0.
    writer->line.assign(1 + static_cast<size_t>(form.conversion.outputBytes), 0);
    writer->chunk.resize(IDAT_SIZE);
    writer->stream = z_stream{};
    if (deflateInit(&writer->stream, PNG_COMPRESSION_LEVEL) != Z_OK) {
        file->failed = true;
        file->message = "out of memory";
        return false;
    }
    // Set only once deflateInit has succeeded, so EndPng never ends a stream that was not started.
    writer->streamOpen = true;
    writer->stream.next_out = writer->chunk.data();
    writer->stream.avail_out = IDAT_SIZE;
    return true;
}

bool WritePngRow(PngWriter* writer, const uint8_t* row)
{
    ConvertRow(writer->form->conversion, row, writer->line.data() + 1);
    writer->stream.next_in = writer->line.data();
    writer->stream.avail_in = static_cast<uInt>(writer->line.size());
    return Deflate(writer, Z_NO_FLUSH);
}

bool FinishPng(PngWriter* writer)
{
    // No new input: Z_FINISH only drains what earlier rows left. On failure the stream stays open
    // for EndPng.
    writer->stream.avail_in = 0;
    if (!Deflate(writer, Z_FINISH)) {
        return false;
    }
    EndPng(writer);
    return WriteChunk(writer->file, "IEND", nullptr, 0);
}

void EndPng(PngWriter* writer)
{
    if (writer->streamOpen) {
        deflateEnd(&writer->stream);
        writer->streamOpen = false;
    }
}
