/*
 * Finds the EXIF orientation of a JPEG, turns pixels upright by it and counts the images of a GIF.
 * JpegOrientation steps from segment to segment to the Exif one and hands the TIFF structure
 * inside it to TiffOrientation; what cannot be read there gives 1, as stored. ApplyOrientation
 * takes that number and needs pixels that fill width by height. GifFrameCount only follows block
 * sizes and decodes nothing.
 */
#include "formats/image_metadata.h"

#include <cstring>
#include <utility>

using namespace wpghost;

namespace {

uint32_t Read16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t{p[0]} << 8) | p[1] : (uint32_t{p[1]} << 8) | p[0];
}

uint32_t Read32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (Read16(p, true) << 16) | Read16(p + 2, true) : (Read16(p + 2, false) << 16) | Read16(p, false);
}

// The orientation tag (0x0112) of IFD0 in a TIFF structure; 1 when absent.
int32_t TiffOrientation(const uint8_t* tiff, size_t size)
{
    if (size < 8) return 1;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        bigEndian = false;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else {
        return 1;
    }
    if (Read16(tiff + 2, bigEndian) != 42) return 1;
    uint32_t ifd = Read32(tiff + 4, bigEndian);
    // size is at least 8 here, so the subtraction cannot wrap; the two bytes of the entry count
    // must fit at ifd.
    if (ifd > size - 2) return 1;
    uint32_t entries = Read16(tiff + ifd, bigEndian);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with ifd 8, entry 1 is at 22. The sum has
        // 64 bits so that a large ifd cannot wrap it.
        uint64_t at = uint64_t{ifd} + 2 + 12 * uint64_t{i};
        if (at + 12 > size) return 1;
        const uint8_t* entry = tiff + at;
        if (Read16(entry, bigEndian) == 0x0112) {
            // SHORT, one value, kept in the entry itself.
            if (Read16(entry + 2, bigEndian) != 3 || Read32(entry + 4, bigEndian) != 1) return 1;
            // A SHORT fills the first two bytes of the 4-byte value field in either byte order.
            uint32_t value = Read16(entry + 8, bigEndian);
            return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
        }
    }
    return 1;
}

}  // namespace

int32_t JpegOrientation(const std::vector<uint8_t>& file)
{
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return 1;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the image data: no EXIF after it
        // The length counts its own two bytes but not the marker's two, hence the 2 + length
        // below.
        size_t length = (size_t{file[at + 2]} << 8) | file[at + 3];
        if (length < 2 || at + 2 + length > file.size()) break;
        const uint8_t* data = &file[at + 4];
        // At least the length field, the 6 bytes of the identifier and an 8-byte TIFF header.
        // Segments of this marker with another identifier are stepped over.
        if (marker == 0xE1 && length >= 2 + 6 + 8 && std::memcmp(data, "Exif\0\0", 6) == 0) {
            return TiffOrientation(data + 6, length - 2 - 6);
        }
        at += 2 + length;
    }
    return 1;
}

void ApplyOrientation(Image* image, int32_t orientation)
{
    if (orientation < 2 || orientation > 8) return;
    const size_t bytes = image->kind == PixelKind::Rgb ? 3 : 1;
    const size_t w = static_cast<size_t>(image->width), h = static_cast<size_t>(image->height);
    // From 5 on, rows become columns, so width and height change places.
    const bool swap = orientation >= 5;
    const size_t outWidth = swap ? h : w, outHeight = swap ? w : h;
    // Built beside the old pixels, so a failed allocation leaves the image as it was.
    std::vector<uint8_t> turned(image->pixels.size());
    for (size_t y = 0; y < outHeight; ++y) {
        for (size_t x = 0; x < outWidth; ++x) {
            size_t sx = x, sy = y;  // the stored pixel that shows at (x, y)
            // For 6, a 3x2 image becomes 2x3: the pixel shown at (0, 0) is the stored (0, 1), the
            // bottom left one, and (1, 0) is the stored (0, 0).
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            default: sx = w - 1 - y; sy = x; break;  // 8
            }
            std::memcpy(&turned[(y * outWidth + x) * bytes], &image->pixels[(sy * w + sx) * bytes], bytes);
        }
    }
    image->pixels = std::move(turned);
    image->width = static_cast<int32_t>(outWidth);
    image->height = static_cast<int32_t>(outHeight);
    // Each resolution belongs to an axis and turns with it.
    if (swap) std::swap(image->xResolution, image->yResolution);
}

int32_t GifFrameCount(const std::vector<uint8_t>& file)
{
    if (file.size() < 13 || std::memcmp(file.data(), "GIF8", 4) != 0) return 0;
    size_t at = 13;
    if (file[10] & 0x80) at += 3 * (size_t{1} << ((file[10] & 7) + 1));
    int32_t frames = 0;
    // Sub-blocks: a size byte, that many bytes, up to a size of 0.
    auto skipBlocks = [&]() {
        while (at < file.size() && file[at] != 0) at += 1 + size_t{file[at]};
        // Steps past the 0 byte. When the data ran out before one, at is now beyond the file and
        // the result is false.
        ++at;
        return at <= file.size();
    };
    while (at < file.size()) {
        uint8_t kind = file[at];
        if (kind == 0x21) {
            at += 2;
            if (!skipBlocks()) break;
        } else if (kind == 0x2C) {
            if (at + 10 > file.size()) break;
            uint8_t flags = file[at + 9];
            at += 10;
            if (flags & 0x80) at += 3 * (size_t{1} << ((flags & 7) + 1));
            ++at;  // the LZW code size
            // Counted before its data is walked, so an image that is cut short still counts.
            ++frames;
            if (!skipBlocks()) break;
        } else {
            break;  // the trailer, or something unknown
        }
    }
    return frames;
}
