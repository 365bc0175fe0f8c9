/*
 * Reads a PNG file row by row into palette indices or RGB bytes, with transparency blended over
 * white. OpenPng walks the chunks up to the first IDAT and records header, palette, transparency
 * and resolution; ReadPngRow then pulls rows through FeedInput, Inflate, Unfilter and Convert.
 * Rows must be asked for in order, and row 0 starts a new pass. An interlaced image is decoded
 * whole on the first request and copied out afterwards. The steps share the PngReader: the running
 * CRC, the bytes left in the current chunk, the zlib stream and the first error, which blocks
 * further rows.
 */
#include "formats/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "formats/image_resolution.h"

using namespace wpghost;

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;
constexpr uint32_t MAX_SIDE = 65535;  // what a WPG file holds
constexpr size_t COMPRESSED_BUFFER = 65536;
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;  // a 258-byte match in two bits

bool Fail(PngReader* r, const std::string& what)
{
    if (r->error.empty()) {
        r->error = "damaged PNG file: " + what;
    }
    return false;
}

uint32_t Be32(const uint8_t* p)
{
    // Widened before shifting: a byte of 0x80 or more moved up 24 bits would overflow a signed
    // int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    // The 127 rounds to nearest: value 0 at alpha 128 gives 32512 / 255 = 127, and alpha 0 gives
    // 255 for any value.
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

bool IsType(const uint8_t type[4], const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

std::string TypeName(const uint8_t type[4])
{
    return std::string(reinterpret_cast<const char*>(type), 4);
}

int32_t Channels(uint8_t colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Bytes of a row of `pixels` pixels, without the filter byte.
size_t RowBytes(const PngReader& r, uint32_t pixels)
{
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, (20 + 7) / 8 = 3 bytes. The
    // product is formed in 64 bits so that a wide row cannot wrap.
    return static_cast<size_t>((uint64_t{pixels} * static_cast<uint32_t>(Channels(r.colorType)) * r.bitDepth + 7) / 8);
}

// The distance in bytes to the matching byte of the pixel on the left: 6 for 16-bit RGB, and 1
// where pixels are smaller than a byte, as PNG filters work on bytes.
size_t FilterStep(const PngReader& r)
{
    size_t bits = static_cast<size_t>(Channels(r.colorType)) * r.bitDepth;
    return bits < 8 ? 1 : bits / 8;
}

size_t OutputBytes(const PngReader& r)
{
    return PngRowFormat(r) == RowFormat::Rgb ? 3 : 1;
}

// A chunk's length and type; starts its CRC.
bool ReadChunkHead(PngReader* r, uint32_t* length, uint8_t type[4])
{
    uint8_t head[8];
    if (ReadBytes(r->input, head, 8) != 8) {
        return Fail(r, "the file ends before its IEND chunk");
    }
    *length = Be32(head);
    std::memcpy(type, head + 4, 4);
    for (int i = 0; i < 4; ++i) {
        bool letter = (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
        if (!letter) {
            return Fail(r, "a chunk type that is not four letters");
        }
    }
    if (*length > MAX_CHUNK_LENGTH) {
        return Fail(r, "the " + TypeName(type) + " chunk's length is too large");
    }
    // The CRC covers the type and the data but not the length, hence the start at head + 4.
    r->crc = static_cast<uint32_t>(crc32(0, head + 4, 4));
    return true;
}

// Reads exactly count bytes and adds them to the running CRC; a chunk may be taken in several
// calls, as long as all its data passes through here before CheckCrc.
bool ReadChunkData(PngReader* r, uint8_t* out, uint32_t count, const uint8_t type[4])
{
    if (ReadBytes(r->input, out, count) != count) {
        return Fail(r, "the file ends inside the " + TypeName(type) + " chunk");
    }
    r->crc = static_cast<uint32_t>(crc32(r->crc, out, count));
    return true;
}

// Unwanted data is still read, in blocks of up to 4096 bytes, because the chunk's CRC must match
// too.
bool SkipChunkData(PngReader* r, uint32_t count, const uint8_t type[4])
{
    uint8_t block[4096];
    while (count > 0) {
        uint32_t take = count < sizeof block ? count : static_cast<uint32_t>(sizeof block);
        if (!ReadChunkData(r, block, take, type)) {
            return false;
        }
        count -= take;
    }
    return true;
}

// Call it once the chunk's data is used up: it takes the four bytes after the data and leaves the
// input at the next chunk's head.
bool CheckCrc(PngReader* r, const uint8_t type[4])
{
    uint8_t stored[4];
    if (ReadBytes(r->input, stored, 4) != 4) {
        return Fail(r, "the file ends inside the " + TypeName(type) + " chunk");
    }
    if (Be32(stored) != r->crc) {
        return Fail(r, "bad CRC in the " + TypeName(type) + " chunk");
    }
    return true;
}

bool ParseHeader(PngReader* r, const uint8_t data[13])
{
    r->width = Be32(data);
    r->height = Be32(data + 4);
    r->bitDepth = data[8];
    r->colorType = data[9];
    if (r->width == 0 || r->height == 0 || r->width > MAX_CHUNK_LENGTH || r->height > MAX_CHUNK_LENGTH) {
        return Fail(r, "a width or height of 0 or above 2^31 - 1");
    }
    const uint8_t d = r->bitDepth;
    bool valid = false;
    switch (r->colorType) {
    case 0: valid = d == 1 || d == 2 || d == 4 || d == 8 || d == 16; break;
    case 3: valid = d == 1 || d == 2 || d == 4 || d == 8; break;
    case 2:
    case 4:
    case 6: valid = d == 8 || d == 16; break;
    default: break;
    }
    if (!valid) {
        return Fail(r, "colour type " + std::to_string(r->colorType) + " with " + std::to_string(d) +
                           " bits a sample");
    }
    if (data[10] != 0 || data[11] != 0 || data[12] > 1) {
        return Fail(r, "an unknown compression, filter or interlace method");
    }
    r->interlaced = data[12] == 1;
    return true;
}

bool ParseTransparency(PngReader* r, const uint8_t* data, uint32_t length)
{
    // Grey and RGB images name one colour that counts as transparent; a palette image gives an
    // alpha per entry, and entries past the chunk's end keep the 255 set by OpenPng.
    switch (r->colorType) {
    case 0:
        if (length != 2) return Fail(r, "a tRNS chunk of the wrong length");
        r->hasKey = true;
        r->key[0] = Be16(data);
        return true;
    case 2:
        if (length != 6) return Fail(r, "a tRNS chunk of the wrong length");
        r->hasKey = true;
        for (int i = 0; i < 3; ++i) r->key[i] = Be16(data + 2 * i);
        return true;
    case 3:
        if (r->paletteSize == 0) return Fail(r, "a tRNS chunk before the palette");
        if (length > static_cast<uint32_t>(r->paletteSize)) return Fail(r, "a tRNS chunk longer than the palette");
        std::memcpy(r->alpha, data, length);
        return true;
    default:
        return true;  // images with alpha have no use for it
    }
}

// Positions the reader at the first IDAT chunk's data, for a pass over the rows.
bool Begin(PngReader* r)
{
    try {
        r->compressed.resize(COMPRESSED_BUFFER);
        size_t bytes = RowBytes(*r, r->width) + 1;
        // PNG filters treat the row above the first as zeros, so previous must be cleared for each
        // pass.
        r->previous.assign(bytes, 0);
        r->current.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return Fail(r, "not enough memory for a row");
    }
    if (!r->zlibOpen) {
        if (inflateInit(&r->zlib) != Z_OK) {
            return Fail(r, "zlib cannot start");
        }
        r->zlibOpen = true;
    } else {
        inflateReset(&r->zlib);
    }
    r->zlib.avail_in = 0;
    r->streamEnded = false;
    r->nextRow = 0;
    // dataStart is the chunk's head rather than its data, so reading the head again restarts the
    // CRC as well.
    SeekBytes(r->input, r->dataStart);
    uint32_t length;
    uint8_t type[4];
    if (!ReadChunkHead(r, &length, type)) {
        return false;
    }
    r->chunkLeft = length;
    return true;
}

// More compressed bytes, from this IDAT chunk or the next.
bool FeedInput(PngReader* r)
{
    static const uint8_t IDAT[4] = {'I', 'D', 'A', 'T'};
    // A loop, since IDAT chunks may be empty. A used-up chunk has its CRC checked before the next
    // head is read, because that head restarts r->crc.
    while (r->chunkLeft == 0) {
        if (!CheckCrc(r, IDAT)) {
            return false;
        }
        uint32_t length;
        uint8_t type[4];
        if (!ReadChunkHead(r, &length, type)) {
            return false;
        }
        if (!IsType(type, "IDAT")) {
            return Fail(r, "the image data ends early, before row " + std::to_string(r->nextRow + 1) + " of " +
                               std::to_string(r->height));
        }
        r->chunkLeft = length;
    }
    uint32_t take = r->chunkLeft < COMPRESSED_BUFFER ? r->chunkLeft : static_cast<uint32_t>(COMPRESSED_BUFFER);
    if (!ReadChunkData(r, r->compressed.data(), take, IDAT)) {
        return false;
    }
    r->chunkLeft -= take;
    r->zlib.next_in = r->compressed.data();
    r->zlib.avail_in = take;
    return true;
}

// Inflates into out; with sink set, only until the stream ends.
bool Inflate(PngReader* r, uint8_t* out, size_t count, bool sink)
{
    r->zlib.next_out = out;
    r->zlib.avail_out = static_cast<uInt>(count);
    while (r->zlib.avail_out > 0) {
        // Room is left but the stream is over: for a row that means missing pixels, while Finish
        // (sink) reads the unfilled part from avail_out.
        if (r->streamEnded) {
            return sink || Fail(r, "the image data ends early, in row " + std::to_string(r->nextRow + 1) +
                                       " of " + std::to_string(r->height));
        }
        if (r->zlib.avail_in == 0 && !FeedInput(r)) {
            return false;
        }
        // Z_BUF_ERROR is let through below: it only means that no progress was possible, and the
        // next turn supplies input if it ran out.
        int result = inflate(&r->zlib, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            r->streamEnded = true;
        } else if (result == Z_MEM_ERROR) {
            return Fail(r, "out of memory in zlib");
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return Fail(r, std::string("bad compressed image data (") +
                               (r->zlib.msg != nullptr ? r->zlib.msg : "zlib error") + ")");
        }
    }
    return true;
}

// Picks whichever of left (a), above (b) and above left (c) lies nearest to a + b - c, with ties
// going to a, then b. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and b is
// chosen.
uint8_t Paeth(int32_t a, int32_t b, int32_t c)
{
    int32_t p = a + b - c;
    int32_t pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// row[0] is the filter byte, row[1..bytes] the filtered row; prior the row before, unfiltered.
bool Unfilter(PngReader* r, uint8_t* row, const uint8_t* prior, size_t bytes)
{
    // Works in place from left to right, so x[i - step] is already unfiltered when it is used.
    // Sums are cut to a byte, as the filters count modulo 256.
    const size_t step = FilterStep(*r);
    uint8_t* x = row + 1;
    const uint8_t* up = prior + 1;
    switch (row[0]) {
    case 0: break;
    case 1:
        for (size_t i = step; i < bytes; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - step]);
        break;
    case 2:
        for (size_t i = 0; i < bytes; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        break;
    case 3:
        for (size_t i = 0; i < bytes; ++i) {
            int32_t left = i >= step ? x[i - step] : 0;
            // The sum is kept in an int until it is halved: 200 and 100 give 150, which a byte sum
            // would lose.
            x[i] = static_cast<uint8_t>(x[i] + ((left + up[i]) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < bytes; ++i) {
            int32_t left = i >= step ? x[i - step] : 0, corner = i >= step ? up[i - step] : 0;
            x[i] = static_cast<uint8_t>(x[i] + Paeth(left, up[i], corner));
        }
        break;
    default:
        return Fail(r, "filter type " + std::to_string(row[0]) + " in row " + std::to_string(r->nextRow + 1));
    }
    return true;
}

// Samples under 8 bits are packed from the high bit down. At depth 2, i = 5 starts at bit 10: byte
// 1, shifted right by 8 - 2 - 2 = 4, masked with 3. 16-bit samples never come here.
uint32_t Sample(const uint8_t* raw, uint32_t i, uint32_t depth)
{
    if (depth == 8) {
        return raw[i];
    }
    uint32_t bit = i * depth;
    return (raw[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// count pixels of an unfiltered row into out, in the reader's row format.
void Convert(const PngReader& r, const uint8_t* raw, uint32_t count, uint8_t* out)
{
    // For 16-bit samples the high byte is kept and the low one dropped, in all colour types that
    // allow them.
    const bool wide = r.bitDepth == 16;
    switch (r.colorType) {
    case 0:
        if (wide) {
            for (uint32_t i = 0; i < count; ++i) {
                // The key must be compared here, while both bytes are at hand; at 8 bits and below
                // PngPalette turns the key's index white instead.
                out[i] = r.hasKey && Be16(raw + 2 * i) == r.key[0] ? 255 : raw[2 * i];
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(Sample(raw, i, r.bitDepth));
        }
        break;
    case 3:
        for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(Sample(raw, i, r.bitDepth));
        break;
    case 4:
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = wide ? OverWhite(raw[4 * i], raw[4 * i + 2]) : OverWhite(raw[2 * i], raw[2 * i + 1]);
        }
        break;
    case 2:
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = raw + (wide ? 6 : 3) * i;
            bool keyed = false;
            if (r.hasKey) {
                keyed = wide ? Be16(p) == r.key[0] && Be16(p + 2) == r.key[1] && Be16(p + 4) == r.key[2]
                             : p[0] == r.key[0] && p[1] == r.key[1] && p[2] == r.key[2];
            }
            for (int k = 0; k < 3; ++k) out[3 * i + k] = keyed ? 255 : p[wide ? 2 * k : k];
        }
        break;
    default:  // 6
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = raw + (wide ? 8 : 4) * i;
            uint8_t a = wide ? p[6] : p[3];
            for (int k = 0; k < 3; ++k) out[3 * i + k] = OverWhite(p[wide ? 2 * k : k], a);
        }
        break;
    }
}

// One row of `pixels` pixels through inflate and the filter, unfiltered in r->current.
bool NextRawRow(PngReader* r, uint32_t pixels)
{
    // A narrow interlace pass uses only the front of the buffers, which Begin sized for the full
    // width.
    size_t bytes = RowBytes(*r, pixels);
    if (!Inflate(r, r->current.data(), bytes + 1, false) || !Unfilter(r, r->current.data(), r->previous.data(), bytes)) {
        return false;
    }
    r->current.swap(r->previous);  // previous now holds this row
    return true;
}

// The bytes of the IDAT chunks in a row from the first; the position is kept.
uint64_t CompressedBytes(PngReader* r)
{
    // Reads heads with ReadBytes and not ReadChunkHead, which would restart r->crc while the first
    // IDAT chunk's CRC is still pending.
    const uint64_t position = BytePosition(r->input);
    uint64_t total = 0;
    uint64_t at = r->dataStart;
    for (;;) {
        uint8_t head[8];
        if (!SeekBytes(r->input, at) || ReadBytes(r->input, head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0) {
            break;
        }
        total += Be32(head);
        // 12 is the length, type and CRC fields of 4 bytes each: a chunk with 100 bytes of data
        // moves at by 112.
        at += 12 + uint64_t{Be32(head)};
    }
    SeekBytes(r->input, position);
    return total;
}

bool DecodeInterlaced(PngReader* r)
{
    // Each of the seven passes takes the pixels from column X0 and row Y0 on, in steps of DX and
    // DY.
    static const uint32_t X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    // Nothing is taken for an image its data cannot hold: deflate makes at
    // most 1032 bytes of each byte it reads.
    uint64_t raw = 0;
    for (int pass = 0; pass < 7; ++pass) {
        if (r->width > X0[pass] && r->height > Y0[pass]) {
            // Rounded up to count a partly covered step: at width 10, pass index 1 has (10 - 4 +
            // 7) / 8 = 1 column, which is column 4.
            uint32_t pw = (r->width - X0[pass] + DX[pass] - 1) / DX[pass];
            uint32_t ph = (r->height - Y0[pass] + DY[pass] - 1) / DY[pass];
            raw += uint64_t{ph} * (RowBytes(*r, pw) + 1);
        }
    }
    const uint64_t compressed = CompressedBytes(r);
    if (raw / MAX_DEFLATE_RATIO > compressed) {
        return Fail(r, "the image data ends early: " + std::to_string(compressed) + " compressed bytes cannot hold " +
                           std::to_string(r->width) + "x" + std::to_string(r->height) + " pixels");
    }
    const size_t out = OutputBytes(*r);
    uint64_t total = uint64_t{r->width} * r->height * out;
    std::vector<uint8_t> converted;
    try {
        // Where size_t has 32 bits the cast could cut the total, so a large one ends in the same
        // failure as a refused allocation.
        if (total > SIZE_MAX / 2) throw std::bad_alloc();
        r->whole.assign(static_cast<size_t>(total), 0);
        converted.resize(static_cast<size_t>(r->width) * out);
    } catch (const std::bad_alloc&) {
        return Fail(r, "not enough memory for the whole interlaced image");
    }
    for (int pass = 0; pass < 7; ++pass) {
        if (r->width <= X0[pass] || r->height <= Y0[pass]) {
            continue;  // an empty pass has no rows at all
        }
        uint32_t pw = (r->width - X0[pass] + DX[pass] - 1) / DX[pass];
        uint32_t ph = (r->height - Y0[pass] + DY[pass] - 1) / DY[pass];
        // Each pass is filtered as an image of its own, so its first row must not see the last row
        // of the pass before.
        std::fill(r->previous.begin(), r->previous.end(), 0);
        for (uint32_t py = 0; py < ph; ++py) {
            if (!NextRawRow(r, pw)) {
                return false;
            }
            Convert(*r, r->previous.data() + 1, pw, converted.data());
            size_t y = Y0[pass] + py * DY[pass];
            for (uint32_t i = 0; i < pw; ++i) {
                // Spreads the pass over the image: at pass index 3, pixel i = 2 goes to column 2 +
                // 2 * 4 = 10.
                size_t x = X0[pass] + i * DX[pass];
                std::memcpy(&r->whole[(y * r->width + x) * out], &converted[i * out], out);
            }
        }
    }
    return true;
}

// After the last row: the zlib stream must end with its check, and the
// chunks up to IEND must be whole.
bool Finish(PngReader* r)
{
    // At most a row's worth of bytes past the last row is let pass (an
    // encoder's slip); more is data that belongs to no pixel.
    uint8_t sink[4096];
    const uint64_t slack = RowBytes(*r, r->width) + 1;
    uint64_t extra = 0;
    // The last row may be complete before inflate has reported the stream's end, so the rest is
    // drained here; reaching the end is also what makes zlib verify its checksum.
    while (!r->streamEnded) {
        if (!Inflate(r, sink, sizeof sink, true)) {
            return false;
        }
        // avail_out is what the last call left unfilled, so the difference is the bytes it
        // produced. With 10 grey pixels of 8 bits, slack is 11.
        extra += sizeof sink - r->zlib.avail_out;
        if (extra > slack) {
            return Fail(r, "the image data goes on past the last row");
        }
    }
    static const uint8_t IDAT[4] = {'I', 'D', 'A', 'T'};
    // FeedInput may have stopped inside the chunk; its remaining bytes go into the CRC before that
    // is compared.
    if (!SkipChunkData(r, r->chunkLeft, IDAT) || !CheckCrc(r, IDAT)) {
        return false;
    }
    r->chunkLeft = 0;
    for (;;) {
        uint32_t length;
        uint8_t type[4];
        if (!ReadChunkHead(r, &length, type)) {
            return false;
        }
        if (IsType(type, "IEND")) {
            if (length != 0) return Fail(r, "an IEND chunk with data");
            return CheckCrc(r, type);
        }
        // A capital first letter marks a chunk that a reader must understand. Further IDAT chunks
        // and optional ones are passed over, though their CRCs still count.
        if (!IsType(type, "IDAT") && type[0] >= 'A' && type[0] <= 'Z') {
            return Fail(r, "a " + TypeName(type) + " chunk after the image data");
        }
        if (!SkipChunkData(r, length, type) || !CheckCrc(r, type)) {
            return false;
        }
    }
}

}  // namespace

PngReader::~PngReader()
{
    // inflateEnd is due only when inflateInit has succeeded, which zlibOpen records.
    if (zlibOpen) {
        inflateEnd(&zlib);
    }
}

bool OpenPng(PngReader* r, ByteInput* input)
{
    r->input = input;
    std::fill(std::begin(r->alpha), std::end(r->alpha), uint8_t{255});
    uint8_t signature[8];
    SeekBytes(input, 0);
    if (ReadBytes(input, signature, 8) != 8 || std::memcmp(signature, SIGNATURE, 8) != 0) {
        r->error = "not a PNG file";
        return false;
    }
    bool first = true;
    for (;;) {
        uint32_t length;
        uint8_t type[4];
        if (!ReadChunkHead(r, &length, type)) {
            return false;
        }
        // One comparison catches both errors: a first chunk other than IHDR, and an IHDR that is
        // not first.
        if (first != IsType(type, "IHDR")) {
            return Fail(r, first ? "no IHDR chunk at the start" : "a second IHDR chunk");
        }
        first = false;
        if (IsType(type, "IDAT")) {
            // Steps back over the 8 bytes just read to the chunk's head, which Begin reads again.
            r->dataStart = BytePosition(input) - 8;
            r->firstDataLength = length;
            break;
        }
        if (IsType(type, "IEND")) {
            return Fail(r, "no image data");
        }
        // Holds the longest PLTE chunk, 256 entries of 3 bytes; each branch that fills it limits
        // length first.
        uint8_t data[256 * 3];
        if (IsType(type, "IHDR")) {
            if (length != 13) return Fail(r, "an IHDR chunk of the wrong length");
            if (!ReadChunkData(r, data, 13, type) || !CheckCrc(r, type) || !ParseHeader(r, data)) return false;
        } else if (IsType(type, "PLTE")) {
            if (length % 3 != 0 || length == 0 || length > 256 * 3) return Fail(r, "a PLTE chunk of the wrong length");
            if (r->paletteSize != 0) return Fail(r, "a second PLTE chunk");
            if (!ReadChunkData(r, data, length, type) || !CheckCrc(r, type)) return false;
            if (r->colorType == 3) {
                r->paletteSize = static_cast<int32_t>(length / 3);
                if (r->paletteSize > (1 << r->bitDepth)) return Fail(r, "more palette entries than the depth holds");
                for (int32_t i = 0; i < r->paletteSize; ++i) {
                    r->palette[i] = Rgb{data[3 * i], data[3 * i + 1], data[3 * i + 2]};
                }
            }
        } else if (IsType(type, "tRNS")) {
            if (length > 256) return Fail(r, "a tRNS chunk of the wrong length");
            if (!ReadChunkData(r, data, length, type) || !CheckCrc(r, type) || !ParseTransparency(r, data, length)) {
                return false;
            }
        } else if (IsType(type, "pHYs")) {
            if (length != 9) return Fail(r, "a pHYs chunk of the wrong length");
            if (!ReadChunkData(r, data, 9, type) || !CheckCrc(r, type)) return false;
            if (data[8] == 1) {  // unit: the metre
                // The mask clears the top bit so that the cast to int32_t cannot turn negative.
                r->xResolution = PixelsPerMetreToDpi(static_cast<int32_t>(Be32(data) & 0x7FFFFFFF));
                r->yResolution = PixelsPerMetreToDpi(static_cast<int32_t>(Be32(data + 4) & 0x7FFFFFFF));
            }
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return Fail(r, "an unknown critical chunk " + TypeName(type));
        } else if (!SkipChunkData(r, length, type) || !CheckCrc(r, type)) {
            return false;
        }
    }
    if (r->colorType == 3 && r->paletteSize == 0) {
        return Fail(r, "a palette image without a PLTE chunk");
    }
    if (r->width > MAX_SIDE || r->height > MAX_SIDE) {
        // Such a file is not damaged, so Fail and its prefix are bypassed. Past this check width
        // and height fit in 16 bits, which keeps the 32-bit index arithmetic on rows in range.
        r->error = "image too large for WPG (" + std::to_string(r->width) + "x" + std::to_string(r->height) +
                   "; at most 65535 pixels a side)";
        return false;
    }
    return true;
}

RowFormat PngRowFormat(const PngReader& r)
{
    return r.colorType == 2 || r.colorType == 6 ? RowFormat::Rgb : RowFormat::Indexed;
}

std::vector<Rgb> PngPalette(const PngReader& r)
{
    std::vector<Rgb> palette;
    if (r.colorType == 3) {
        for (int32_t i = 0; i < r.paletteSize; ++i) {
            Rgb c = r.palette[i];
            uint8_t a = r.alpha[i];
            palette.push_back(Rgb{OverWhite(c.red, a), OverWhite(c.green, a), OverWhite(c.blue, a)});
        }
        return palette;
    }
    // A low-depth grey row holds raw sample values, so the palette scales them: 2 bits give 4
    // levels, 0, 85, 170 and 255. levels is at least 2, so the division is defined.
    const uint32_t levels = r.colorType == 0 && r.bitDepth < 8 ? 1u << r.bitDepth : 256u;
    for (uint32_t v = 0; v < levels; ++v) {
        uint8_t grey = static_cast<uint8_t>(v * 255 / (levels - 1));
        if (r.colorType == 0 && r.bitDepth <= 8 && r.hasKey && r.key[0] == v) {
            grey = 255;
        }
        palette.push_back(Rgb{grey, grey, grey});
    }
    return palette;
}

bool ReadPngRow(PngReader* r, int32_t row, uint8_t* pixels)
{
    if (!r->error.empty()) {
        return false;
    }
    // A non-empty whole is reused, so a later pass over an interlaced image only copies rows.
    const bool decoded = r->interlaced && !r->whole.empty();
    if (row == 0 && !decoded && !Begin(r)) {
        return false;
    }
    if (row == 0) {
        r->nextRow = 0;
    }
    if (row != r->nextRow || row < 0 || static_cast<uint32_t>(row) >= r->height) {
        r->error = "rows of a PNG file asked for out of order";
        return false;
    }
    if (r->interlaced) {
        // Decoded and checked once, on the first pass.
        if (!decoded && (!DecodeInterlaced(r) || !Finish(r))) {
            return false;
        }
        size_t bytes = static_cast<size_t>(r->width) * OutputBytes(*r);
        std::memcpy(pixels, &r->whole[static_cast<size_t>(row) * bytes], bytes);
    } else {
        if (!NextRawRow(r, r->width)) {
            return false;
        }
        Convert(*r, r->previous.data() + 1, r->width, pixels);
        // The stream's end and the remaining chunks are verified with the last row, so that row
        // can fail even after its pixels were written.
        if (static_cast<uint32_t>(row) + 1 == r->height && !Finish(r)) {
            return false;
        }
    }
    ++r->nextRow;
    return true;
}
