/*
 * Builds a complete PNG in memory: the rows are laid out with their filter bytes, compressed in
 * one go, and written as a single IDAT chunk between the header and the end chunk. Compression
 * comes first, so on failure the caller's vector is left as it was.
 */
#include "render/memory_png.h"

#include <cstring>

#include <zlib.h>

namespace {

// zlib's fastest level: the pictures' bitmaps are small and flat, and the
// SVG is written for speed first.
constexpr int PNG_LEVEL = 1;

// Most significant byte first, as PNG requires: 258 becomes 0, 0, 1, 2.
void PutBe32(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(static_cast<uint8_t>(v >> 24));
    out->push_back(static_cast<uint8_t>(v >> 16));
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t length)
{
    PutBe32(out, static_cast<uint32_t>(length));
    // The checksum covers type and data but not the length, so it starts here. An index is kept
    // because inserting may move the buffer.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    if (length > 0) {
        out->insert(out->end(), data, data + length);
    }
    const uLong crc = crc32(0L, out->data() + start, static_cast<uInt>(4 + length));
    PutBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool EncodeMemoryPng(uint32_t width, uint32_t height, uint8_t channels, const uint8_t* pixels,
                     std::vector<uint8_t>* png)
{
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    // Each row has one extra byte in front: 3 RGB pixels take 10 bytes.
    std::vector<uint8_t> raw((rowBytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw[y * (rowBytes + 1)] = 0;  // filter: none
        std::memcpy(&raw[y * (rowBytes + 1) + 1], pixels + y * rowBytes, rowBytes);
    }
    // Starts as the worst case; compress2 replaces it with the size really used, which is what
    // IDAT must be given.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), PNG_LEVEL) != Z_OK) {
        return false;
    }
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png->assign(SIGNATURE, SIGNATURE + 8);
    std::vector<uint8_t> header;
    PutBe32(&header, width);
    PutBe32(&header, height);
    header.push_back(8);
    header.push_back(channels == 4 ? 6 : 2);  // RGBA or RGB
    // Compression method, filter method and no interlacing.
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return true;
}
