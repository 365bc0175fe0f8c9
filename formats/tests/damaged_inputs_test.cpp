// Each input format's reader on a small whole file and on damaged copies of
// it: the whole one decodes, each damaged one is refused with its reason.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/bmp_reader.h"
#include "formats/byte_input.h"
#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"
#include "formats/pnm_reader.h"
#include "formats/tga_reader.h"

using namespace wpghost;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes its own copy, so the caller's file stays whole. drop must not exceed the size: the
// subtraction is unsigned and would wrap.
Bytes Cut(Bytes b, size_t drop)
{
    b.resize(b.size() - drop);
    return b;
}

// Low byte first, as TGA, GIF and BMP store numbers; bits above the sixteenth are dropped.
void Put16(Bytes* b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 54 becomes 36 00 00 00 in hex.
void Put32(Bytes* b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Streamed readers: open, then every row. False with the reader's message.
template <typename Reader, typename Open, typename Row>
bool ReadRows(const Bytes& file, Open open, Row row, std::string* error)
{
    // Declared before the reader and in the same scope, because the reader reaches its bytes
    // through this input until the last row is read.
    ByteInput input;
    MemoryByteInput(&input, file.data(), file.size());
    Reader reader;
    if (!open(&reader, &input)) {
        *error = reader.error;
        return false;
    }
    // Three bytes a pixel is room for an RGB row; rows of palette indices fill only part of it.
    // The same buffer is overwritten by each row, since only success or failure matters here.
    std::vector<uint8_t> pixels(static_cast<size_t>(reader.width) * 3);
    // Rows are asked for in order from 0, and the first one refused ends the reading. Damage that
    // the header does not show, such as a cut last row, comes to light only here.
    for (int32_t y = 0; y < static_cast<int32_t>(reader.height); ++y) {
        if (!row(&reader, y, pixels.data())) {
            *error = reader.error;
            return false;
        }
    }
    return true;
}

// Chooses the reader by the file's first bytes, checking the size before each look so that a very
// short file is not read past its end. The error is whatever the chosen reader reports.
bool Decode(const Bytes& file, std::string* error)
{
    Image image;
    int32_t frames = 0;
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return ReadJpeg(file, &image, error);
    if (file.size() >= 3 && std::memcmp(file.data(), "GIF", 3) == 0) return ReadGif(file, &image, &frames, error);
    if (file.size() >= 2 && file[0] == 0x89 && file[1] == 'P') return ReadRows<PngReader>(file, OpenPng, ReadPngRow, error);
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return ReadRows<BmpReader>(file, OpenBmp, ReadBmpRow, error);
    if (file.size() >= 1 && file[0] == 'P') return ReadRows<PnmReader>(file, OpenPnm, ReadPnmRow, error);
    // TGA has no signature at its start, so it can only be what remains once the others are ruled
    // out.
    return ReadTga(file, &image, error);
}

// TGA of the given type (1 colour mapped with an 8-bit index, 2 true colour, 10 RLE true colour), 24-bit colours.
Bytes Tga(uint8_t type, uint16_t width, uint16_t height, Bytes pixels, Bytes map = {})
{
    // The header comes to 18 bytes. The map length is counted in entries, not bytes: a map of 6
    // bytes gives 2 entries of 24 bits.
    Bytes b = {0, static_cast<uint8_t>(map.empty() ? 0 : 1), type};
    Put16(&b, 0);
    Put16(&b, static_cast<uint32_t>(map.size() / 3));
    b.push_back(map.empty() ? 0 : 24);
    Put32(&b, 0);
    Put16(&b, width);
    Put16(&b, height);
    b.push_back(type == 1 ? 8 : 24);
    // Bit 5 of the descriptor: the rows run from the top down.
    b.push_back(0x20);
    return Cat({b, map, pixels});
}

// LZW codes, each (code, bits), packed first bit lowest, as GIF sub-blocks.
Bytes GifData(uint8_t minimum, std::initializer_list<std::pair<uint32_t, uint32_t>> codes)
{
    // Codes gather in buffer above the bits still waiting, and whole bytes leave from the bottom.
    // The six codes of GIF_CODES take 20 bits and become 44 34 05 in hex, the last byte padded
    // with zero bits.
    Bytes packed;
    uint32_t buffer = 0, bits = 0;
    for (auto [code, width] : codes) {
        buffer |= code << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer));
    // One sub-block, then the empty one that ends the data. The length is a single byte, so packed
    // may hold at most 255 bytes.
    return Cat({{minimum, static_cast<uint8_t>(packed.size())}, packed, {0}});
}

// GIF, a 2x2 screen with a 4-colour table and one 2x2 image at (left, top).
Bytes Gif(Bytes data, uint8_t left = 0, uint8_t width = 2)
{
    // 0x81 announces a global table of 2^(1+1) = 4 colours, the four triples on the next line. The
    // image's top stays 0; with left 1 and width 2 it reaches column 3 of a screen 2 wide.
    Bytes head = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,
                  0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                  0x2C, left, 0, 0, 0, width, 0, 2, 0, 0};
    return Cat({head, data, {0x3B}});
}

// Pixels 0, 1, 2, 3: clear, 0, 1, 2 at 3 bits; the table reaches 8 codes, so 3 and the end at 4.
const Bytes GIF_CODES = GifData(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});

// The length is high byte first and counts its own two bytes but not the marker: a body of 2 bytes
// is stored as 00 04.
Bytes Segment(uint8_t marker, Bytes body)
{
    return Cat({{0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)},
                body});
}

// JPEG, 16x16 grey, four flat blocks with a restart marker after each but
// the last; every block is one bit of DC code and one of end of block.
Bytes Jpeg(uint8_t height = 16, uint8_t table = 0, Bytes data = {0x3F, 0xFF, 0xD0, 0x3F, 0xFF, 0xD1, 0x3F, 0xFF,
                                                                  0xD2, 0x3F})
{
    // Sixteen counts by code length, then the symbols: one code of length 1, bit 0, standing for
    // symbol 0. That means no change in a DC table and end of block in an AC table, so a block is
    // the bits 00, padded with ones to 0x3F. Bit 1 has no code, which the data FF 00 FF 00 relies
    // on.
    Bytes oneCode = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes dqt(65, 1);
    // Table number 0 with 8-bit entries, followed by 64 divisors of 1. A frame that names table 1
    // therefore asks for one that was not given.
    dqt[0] = 0;
    // The tables and the restart interval of one block come before the scan that uses them. A
    // height of 32 calls for eight blocks while the data still holds four.
    return Cat({{0xFF, 0xD8}, Segment(0xDB, dqt), Segment(0xC0, {8, 0, height, 0, 16, 1, 1, 0x11, table}),
                Segment(0xC4, Cat({{0x00}, oneCode, {0x10}, oneCode})), Segment(0xDD, {0, 1}),
                Segment(0xDA, {1, 1, 0x00, 0, 63, 0}), data, {0xFF, 0xD9}});
}

// Numbers are high byte first. The length counts the data alone, while the CRC covers the type and
// the data, so the damaged PNG cases still carry correct checksums and are refused for their
// content.
Bytes PngChunk(const char* type, Bytes data)
{
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(data.size() >> shift));
    Bytes body = Cat({Bytes(type, type + 4), data});
    uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    return Cat({b, body, {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}});
}

// 8-bit grey PNG whose image data inflates to raw.
Bytes Png(uint32_t width, uint32_t height, uint8_t interlace, const Bytes& raw)
{
    Bytes ihdr;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
    }
    // Bit depth 8, colour type 0 (grey), then compression and filter methods 0, completing the 13
    // bytes of IHDR.
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, interlace});
    // size goes into compress as the room available and comes back as the length used; without the
    // resize below, the chunk would carry leftover bytes after the zlib stream.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    return Cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PngChunk("IHDR", ihdr), PngChunk("IDAT", packed),
                PngChunk("IEND", {})});
}

// BMP, 2x2, 24 bits a pixel, rows filled out to 8 bytes.
Bytes Bmp(int32_t height = 2, size_t pixelBytes = 16)
{
    // The pixels start at 54: 14 bytes of file header and 40 of info header. The file size follows
    // pixelBytes, so a shortened file disagrees only with its own dimensions: 12 bytes where two
    // rows need 16.
    Bytes b = {'B', 'M'};
    Put32(&b, static_cast<uint32_t>(54 + pixelBytes));
    Put32(&b, 0);
    Put32(&b, 54);
    Put32(&b, 40);
    Put32(&b, 2);
    Put32(&b, static_cast<uint32_t>(height));
    Put16(&b, 1);
    Put16(&b, 24);
    // Compression 0 (plain pixels), then image size, resolution and colour counts, all left at 0.
    for (int i = 0; i < 6; ++i) Put32(&b, 0);
    return Cat({b, Bytes(pixelBytes, 0x40)});
}

// Exactly 2x2 pixels of 3 bytes; a height of 3 would need 18.
const Bytes TGA_PIXELS(12, 0x80);

// The words are only a fragment of the message, so its remaining wording can change without
// breaking the case.
struct Case {
    const char* name;
    Bytes file;
    const char* words;  // in the refusal; null for a file that must decode
};

}  // namespace

TEST(DamagedInputs, WholeFilesDecodeAndDamagedOnesAreRefused)
{
    // Damaged cases mostly sit one step from a whole one. TGA packet 0x83 repeats a pixel 4 times
    // and fills 2x2, 0x84 makes it 5. In the GIF with code 7, the next free code is 6, so 7 cannot
    // be known yet. A 2x2 PNG inflates to 2 x (1 filter byte + 2 samples) = 6 bytes, so 5 is short
    // and 106 too many. Cutting 30 bytes from the JPEG takes its last 28, from the restart
    // interval on, and 2 of the Huffman segment.
    const Case cases[] = {
        {"tga whole", Tga(2, 2, 2, TGA_PIXELS), nullptr},
        {"tga cut in the last pixel", Cut(Tga(2, 2, 2, TGA_PIXELS), 1), "ends early"},
        {"tga taller than its pixels", Tga(2, 2, 3, TGA_PIXELS), "ends early"},
        {"tga rle whole", Tga(10, 2, 2, {0x83, 1, 2, 3}), nullptr},
        {"tga rle run past the last pixel", Tga(10, 2, 2, {0x84, 1, 2, 3}), "past the last pixel"},
        {"tga rle cut in a literal packet", Tga(10, 2, 2, {0x03, 1, 2, 3, 4, 5, 6}), "ends early"},
        {"tga index outside the map", Tga(1, 2, 2, {0, 1, 0, 2}, Bytes(6, 9)), "outside the colour map"},
        {"tga width 0", Tga(2, 0, 2, TGA_PIXELS), "0x2"},
        {"gif whole", Gif(GIF_CODES), nullptr},
        {"gif without its trailer", Cut(Gif(GIF_CODES), 1), "before its trailer"},
        {"gif cut in the image data", Cut(Gif(GIF_CODES), 3), "ends inside the image data"},
        {"gif codes end after two pixels", Gif(GifData(2, {{4, 3}, {0, 3}, {1, 3}, {5, 3}})), "codes end early"},
        {"gif data ends after a pixel", Gif(GifData(2, {{4, 3}, {0, 3}})), "data ends early"},
        {"gif code not yet in the table", Gif(GifData(2, {{4, 3}, {0, 3}, {7, 3}, {5, 3}})), "not yet in the table"},
        {"gif image past the screen", Gif(GIF_CODES, 1), "on a screen of 2x2"},
        {"gif index past the table", Gif(GifData(3, {{8, 4}, {5, 4}, {1, 4}, {2, 4}, {3, 4}, {9, 4}})),
         "past the colour table"},
        {"jpeg whole", Jpeg(), nullptr},
        {"jpeg taller than its data", Jpeg(32), "ends early"},
        {"jpeg restart marker missing", Jpeg(16, 0, {0x3F, 0x3F, 0xFF, 0xD1, 0x3F, 0xFF, 0xD2, 0x3F}), "ends early"},
        {"jpeg undefined quantisation table", Jpeg(16, 1), "never defined"},
        {"jpeg code its table lacks", Jpeg(16, 0, {0xFF, 0x00, 0xFF, 0x00}), "lacks"},
        {"jpeg without EOI", Cut(Jpeg(), 2), "before its EOI"},
        {"jpeg cut in a segment", Cut(Jpeg(), 30), "passes the file's end"},
        {"jpeg Huffman counts over 256",
         Cat({{0xFF, 0xD8}, Segment(0xC4, Cat({{0x00, 0, 0, 0, 0, 0, 0, 0, 200, 100, 0, 0, 0, 0, 0, 0, 0},
                                                Bytes(300, 0)}))}),
         "more codes than its lengths hold"},
        {"png whole", Png(2, 2, 0, Bytes(6, 0)), nullptr},
        {"png data past the last row", Png(2, 2, 0, Bytes(6 + 100, 0)), "past the last row"},
        {"png image data ends early", Png(2, 2, 0, Bytes(5, 0)), "ends early"},
        {"png interlaced larger than its data", Png(12000, 12000, 1, Bytes(10, 0)), "cannot hold 12000x12000"},
        {"bmp whole", Bmp(), nullptr},
        {"bmp cut in the last row", Bmp(2, 12), "end early"},
        {"bmp taller than its pixels", Bmp(3), "end early"},
        {"pnm whole", Cat({{'P', '5', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n'}, Bytes(4, 7)}), nullptr},
        {"pnm cut in the last row", Cat({{'P', '5', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n'}, Bytes(3, 7)}),
         "end early"},
        {"pnm sample above its maximum", Bytes{'P', '2', ' ', '1', ' ', '1', ' ', '7', ' ', '8', '\n'},
         "above the maximum"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so that no earlier message can satisfy the search.
        std::string error;
        const bool ok = Decode(c.file, &error);
        if (c.words == nullptr) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.name;
            // Refusal alone is not enough: the reason must match, or a file turned down for some
            // other fault would pass. EXPECT lets the remaining cases run after a failure, and the
            // name tells which one it was.
            EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        }
    }
}
