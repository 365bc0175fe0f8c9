/*
 * Decodes a TGA file held in memory into an Image. ReadTga has the header vetted by LooksLikeTga,
 * steps over the id and colour map, and compares the pixel count with the bytes left before it
 * allocates. It then draws pixels one by one from a Decoder, in stored order, and the descriptor
 * bits decide where each one lands. Offsets are checked against the file size before they are
 * used, because the sizes in the header come from the file itself.
 */
#include "formats/tga_reader.h"

#include <cstdint>
#include <new>

using namespace wpghost;

namespace {

uint32_t Le16(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

// Blends value with white by alpha; adding 127 rounds to nearest. Black at alpha 128 gives (0 +
// 255 * 127 + 127) / 255 = 127.
uint8_t OverWhite(uint8_t value, uint8_t alpha)
{
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A 5-bit channel to 8 bits, rounded down.
uint8_t Five(uint32_t v)
{
    // The mask drops the neighbouring channels, so callers only shift. 31 gives 255 and 16 gives
    // 131.
    return static_cast<uint8_t>((v & 31) * 255 / 31);
}

struct Header {
    uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapBits;
    uint32_t width, height, pixelBits, descriptor;
};

Header ParseHeader(const uint8_t* p)
{
    // Reads up to p[17], so the caller must have checked for 18 bytes. The origin in bytes 8 to 11
    // is skipped.
    return Header{p[0], p[1], p[2], Le16(p + 3), Le16(p + 5), p[7], Le16(p + 12), Le16(p + 14), p[16], p[17]};
}

// A pixel of the given size as a colour (true colour and colour map entries).
Rgb Colour(const uint8_t* p, uint32_t bits)
{
    switch (bits) {
    case 15:
    case 16: {
        uint32_t v = Le16(p);
        return Rgb{Five(v >> 10), Five(v >> 5), Five(v)};
    }
    case 24: return Rgb{p[2], p[1], p[0]};
    // 32 bits: ReadTga lets no other size get this far.
    default: return Rgb{OverWhite(p[2], p[3]), OverWhite(p[1], p[3]), OverWhite(p[0], p[3])};
    }
}

// Hands out pointers into file, which must outlive the decoder and stay unchanged. The start
// offset must not exceed the file size: at moves only after a check, so file.size() - at cannot
// wrap.
struct Decoder {
    Decoder(const std::vector<uint8_t>& bytes, size_t start, uint32_t size, bool runs)
        : file(bytes), at(start), pixelBytes(size), rle(runs) {}

    const std::vector<uint8_t>& file;
    size_t at;
    uint32_t pixelBytes;
    bool rle;
    uint32_t runLeft = 0;   // pixels left in the current packet
    bool repeat = false;    // the packet repeats one pixel
    const uint8_t* pixel = nullptr;

    // The next pixel's bytes, or null when the file ends first.
    const uint8_t* Next()
    {
        if (!rle) {
            if (file.size() - at < pixelBytes) return nullptr;
            const uint8_t* p = &file[at];
            at += pixelBytes;
            return p;
        }
        if (runLeft == 0) {
            if (at >= file.size()) return nullptr;
            // 0x83 is a run of 4 pixels, 0x03 is 4 literal ones. The count outlives the call, so a
            // packet may carry on into the next row.
            uint8_t packet = file[at++];
            runLeft = (packet & 0x7F) + 1u;
            repeat = (packet & 0x80) != 0;
            if (repeat) {
                // The repeated pixel is stored once, so it is read here and not again for the rest
                // of the run.
                if (file.size() - at < pixelBytes) return nullptr;
                pixel = &file[at];
                at += pixelBytes;
            }
        }
        --runLeft;
        if (repeat) return pixel;
        if (file.size() - at < pixelBytes) return nullptr;
        const uint8_t* p = &file[at];
        at += pixelBytes;
        return p;
    }
};

bool Fail(std::string* error, const std::string& reason)
{
    *error = "damaged TGA file: " + reason;
    return false;
}

}  // namespace

bool LooksLikeTga(const uint8_t* p, size_t size)
{
    if (size < 18) return false;
    Header h = ParseHeader(p);
    // Bit 3 marks run-length coding; clearing it turns 9, 10 and 11 into 1, 2 and 3.
    const uint32_t type = h.imageType & ~8u;
    if (h.mapType > 1 || type < 1 || type > 3 || (h.imageType & ~11u) != 0) return false;
    if (type == 1) return h.mapType == 1 && h.pixelBits == 8;
    if (type == 2) return h.pixelBits == 15 || h.pixelBits == 16 || h.pixelBits == 24 || h.pixelBits == 32;
    return h.pixelBits == 8 || h.pixelBits == 16;
}

bool ReadTga(const std::vector<uint8_t>& file, Image* image, std::string* error)
{
    if (!LooksLikeTga(file.data(), file.size())) {
        *error = "not a TGA file the tool reads (colour mapped 8-bit, true colour 15 to 32 bits, grey 8 or 16 bits)";
        return false;
    }
    const Header h = ParseHeader(file.data());
    const uint32_t type = h.imageType & ~8u;
    if (h.width == 0 || h.height == 0) {
        return Fail(error, "an image of " + std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels");
    }
    // This may already lie past the end of the file; the checks below catch that before anything
    // is read there.
    size_t at = 18 + size_t{h.idLength};
    std::vector<Rgb> map;
    if (h.mapType == 1) {
        if (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32) {
            return Fail(error, "colour map entries of " + std::to_string(h.mapBits) + " bits");
        }
        const size_t entryBytes = (h.mapBits + 7) / 8;
        const size_t mapBytes = size_t{h.mapLength} * entryBytes;
        // The first comparison must come first, or the subtraction could wrap.
        if (file.size() < at || file.size() - at < mapBytes) {
            return Fail(error, "the file ends inside its colour map");
        }
        // A map in a true colour or grey file is stepped over without being converted.
        if (type == 1) {
            map.reserve(h.mapLength);
            for (uint32_t i = 0; i < h.mapLength; ++i) map.push_back(Colour(&file[at + i * entryBytes], h.mapBits));
        }
        at += mapBytes;
    }
    if (file.size() < at) {
        return Fail(error, "the file ends inside its header");
    }
    const uint32_t pixelBytes = (h.pixelBits + 7) / 8;
    const uint64_t pixels = uint64_t{h.width} * h.height;
    const uint64_t left = file.size() - at;
    // Nothing is allocated for pixels the data cannot hold: raw pixels take
    // their size each, a run packet at most 128 pixels for 1 + size bytes.
    const bool rle = (h.imageType & 8) != 0;
    // The division rounds up, so a partial packet counts as a whole one. With 3-byte pixels, 5
    // bytes left allow (5 + 3) / 4 * 128 = 256 pixels. This is only an upper limit: Decoder::Next
    // still finds data that ends sooner.
    const uint64_t most = rle ? (left + pixelBytes) / (1 + pixelBytes) * 128 : left / pixelBytes;
    if (most < pixels) {
        return Fail(error, "the file ends early: its " + std::to_string(left) + " bytes of pixels cannot hold " +
                               std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels");
    }

    image->width = static_cast<int32_t>(h.width);
    image->height = static_cast<int32_t>(h.height);
    const bool grey = type == 3;
    image->kind = grey ? PixelKind::Indexed : PixelKind::Rgb;
    image->palette.clear();
    // Entry v is grey v, so a grey value can be stored directly as its index.
    if (grey) {
        for (int v = 0; v < 256; ++v) {
            image->palette.push_back(Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
        }
    }
    const size_t out = grey ? 1 : 3;
    // Matters where size_t is 32 bits: 65535 x 65535 pixels of 3 bytes would not fit.
    if (pixels > SIZE_MAX / out) throw std::bad_alloc();
    image->pixels.assign(static_cast<size_t>(pixels) * out, 0);

    const bool topFirst = (h.descriptor & 0x20) != 0;
    const bool rightFirst = (h.descriptor & 0x10) != 0;
    Decoder decoder(file, at, pixelBytes, rle);
    for (uint32_t row = 0; row < h.height; ++row) {
        // row counts in stored order. In a bottom-first image 10 rows high, stored row 0 goes to y
        // = 9.
        const uint32_t y = topFirst ? row : h.height - 1 - row;
        for (uint32_t column = 0; column < h.width; ++column) {
            const uint8_t* p = decoder.Next();
            if (p == nullptr) {
                return Fail(error, "the file ends early, in row " + std::to_string(row + 1) + " of " +
                                       std::to_string(h.height) + " as stored");
            }
            const uint32_t x = rightFirst ? h.width - 1 - column : column;
            uint8_t* o = &image->pixels[(size_t{y} * h.width + x) * out];
            if (type == 1) {
                const uint32_t index = p[0];
                // Indices count from mapFirst: with mapFirst 16 and 4 entries, 16 to 19 are valid.
                // Testing the lower end first keeps the subtraction from wrapping.
                if (index < h.mapFirst || index - h.mapFirst >= map.size()) {
                    return Fail(error, "colour index " + std::to_string(index) + " outside the colour map (" +
                                           std::to_string(h.mapFirst) + " to " +
                                           std::to_string(h.mapFirst + map.size()) + ")");
                }
                const Rgb c = map[index - h.mapFirst];
                o[0] = c.red;
                o[1] = c.green;
                o[2] = c.blue;
            } else if (grey) {
                // In 16-bit grey the first byte is the value and the second its alpha.
                o[0] = pixelBytes == 2 ? OverWhite(p[0], p[1]) : p[0];
            } else {
                const Rgb c = Colour(p, h.pixelBits);
                o[0] = c.red;
                o[1] = c.green;
                o[2] = c.blue;
            }
        }
    }
    // Raw files pass, as their runLeft stays 0.
    if (decoder.runLeft != 0) {
        return Fail(error, "a run-length packet runs past the last pixel");
    }
    return true;
}
