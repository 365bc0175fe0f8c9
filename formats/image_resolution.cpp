/*
 * Reads the resolution stored in a PNG, BMP or JPEG file as dots per inch, and writes one into a
 * PNG or BMP. FindResolution picks the reader by the file's first bytes; a file of another kind,
 * or one without a usable value, gives 0 for both axes. PNG and BMP store pixels per metre, so
 * both directions go through the two conversion functions. AddPngResolution also runs the PNG
 * reader first, to leave a resolution already there alone.
 */
#include "formats/image_resolution.h"

#include <cstring>

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature, then IHDR's length, type, 13 bytes of data and CRC: 33 bytes.
constexpr size_t PNG_IHDR_END = 8 + 4 + 4 + 13 + 4;

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t Be16(const uint8_t* p)
{
    return (uint32_t{p[0]} << 8) | p[1];
}

// Signed, so a stored value of 2^31 or more comes out negative and FromBmp turns it down.
int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Crc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The mask is all ones when the low bit is set and 0 otherwise, so the polynomial is
            // applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

Resolution FromPng(const std::vector<uint8_t>& file)
{
    size_t at = 8;
    // Length, type and CRC take 12 bytes even in a chunk without data.
    while (at + 12 <= file.size()) {
        uint32_t length = Be32(&file[at]);
        const uint8_t* type = &file[at + 4];
        // pHYs has its place before the image data, so the search can stop here.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && at + 8 + 9 <= file.size()) {
            const uint8_t* data = &file[at + 8];
            if (data[8] == 1) {  // unit: the metre
                return Resolution{PixelsPerMetreToDpi(static_cast<int32_t>(Be32(data))),
                                  PixelsPerMetreToDpi(static_cast<int32_t>(Be32(data + 4)))};
            }
            // Without the metre as its unit the chunk gives only the pixels' shape, not their
            // size.
            break;
        }
        // Compared by subtraction, which the loop's condition keeps from wrapping.
        if (length > file.size() - at - 12) {
            break;
        }
        at += 12 + length;
    }
    return Resolution{};
}

Resolution FromBmp(const std::vector<uint8_t>& file)
{
    // The two fields end at byte 46 and exist only in headers of 40 bytes or more.
    if (file.size() < 46 || Le32(&file[14]) < 40) {
        return Resolution{};
    }
    int32_t x = Le32(&file[38]), y = Le32(&file[42]);
    if (x <= 0 || y <= 0) {
        return Resolution{};
    }
    return Resolution{PixelsPerMetreToDpi(x), PixelsPerMetreToDpi(y)};
}

Resolution FromJpeg(const std::vector<uint8_t>& file)
{
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        uint8_t marker = file[at + 1];
        uint32_t length = Be16(&file[at + 2]);
        if (marker == 0xDA || marker == 0xD9 || length < 2) {
            break;  // the image data begins: no density before it
        }
        if (marker == 0xE0 && length >= 16 && at + 2 + length <= file.size() &&
            std::memcmp(&file[at + 4], "JFIF", 5) == 0) {
            // Past the marker and length (4 bytes), the identifier (5) and the version (2). The
            // unit comes first, then x and y with 16 bits each.
            const uint8_t* data = &file[at + 4 + 7];
            int32_t x = static_cast<int32_t>(Be16(data + 1)), y = static_cast<int32_t>(Be16(data + 3));
            if (x == 0 || y == 0) {
                break;
            }
            if (data[0] == 1) {
                return Resolution{x, y};
            }
            if (data[0] == 2) {  // per centimetre
                // An inch is 2.54 cm: 118 per centimetre gives (29972 + 50) / 100 = 300.
                return Resolution{(x * 254 + 50) / 100, (y * 254 + 50) / 100};
            }
            break;
        }
        at += 2 + length;
    }
    return Resolution{};
}

}  // namespace

int32_t DpiToPixelsPerMetre(int32_t dpi)
{
    // An inch is 0.0254 m. 127 is half the divisor, for rounding: 72 gives 720127 / 254 = 2835.
    // The product is formed in 64 bits so that it cannot overflow.
    return static_cast<int32_t>((int64_t{dpi} * 10000 + 127) / 254);
}

int32_t PixelsPerMetreToDpi(int32_t perMetre)
{
    // The way back: 2835 gives (720090 + 5000) / 10000 = 72.
    return static_cast<int32_t>((int64_t{perMetre} * 254 + 5000) / 10000);
}

Resolution FindResolution(const std::vector<uint8_t>& file)
{
    if (file.size() >= 8 && std::memcmp(file.data(), PNG_SIGNATURE, 8) == 0) {
        return FromPng(file);
    }
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
        return FromBmp(file);
    }
    // The third byte is the start of the first marker after the SOI.
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
        return FromJpeg(file);
    }
    return Resolution{};
}

void AddPngResolution(std::vector<uint8_t>* png, Resolution resolution)
{
    if (resolution.x <= 0 || resolution.y <= 0 || png->size() < PNG_IHDR_END ||
        FromPng(*png).x != 0) {
        return;
    }
    uint8_t chunk[4 + 4 + 9 + 4];
    PutBe32(chunk, 9);
    std::memcpy(chunk + 4, "pHYs", 4);
    PutBe32(chunk + 8, static_cast<uint32_t>(DpiToPixelsPerMetre(resolution.x)));
    PutBe32(chunk + 12, static_cast<uint32_t>(DpiToPixelsPerMetre(resolution.y)));
    chunk[16] = 1;
    // The CRC covers the type and the data but not the length, so it starts at chunk + 4 and must
    // be computed after the data is filled in.
    PutBe32(chunk + 17, Crc32(chunk + 4, 4 + 9));
    // Directly after IHDR, and so ahead of the image data, as the format asks. The bytes behind it
    // move up by 21.
    png->insert(png->begin() + PNG_IHDR_END, chunk, chunk + sizeof chunk);
}

void SetBmpResolution(std::vector<uint8_t>* bmp, Resolution resolution)
{
    if (resolution.x <= 0 || resolution.y <= 0 || bmp->size() < 46 || Le32(&(*bmp)[14]) < 40) {
        return;
    }
    PutLe32(&(*bmp)[38], static_cast<uint32_t>(DpiToPixelsPerMetre(resolution.x)));
    PutLe32(&(*bmp)[42], static_cast<uint32_t>(DpiToPixelsPerMetre(resolution.y)));
}
