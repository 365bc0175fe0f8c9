/*
 * Reads the PNM family, P1 to P7, one row at a time. OpenPnm parses the header, checks its limits
 * and notes where the pixels start; ReadPnmRow then has ReadSamples turn a row of text, packed
 * bits, bytes or byte pairs into plain numbers, and converts those to palette indices or RGB. The
 * reader carries the file position and the next expected row between calls, so rows must be asked
 * for in order, with row 0 going back to the start. The first error is kept and stops all later
 * reading.
 */
#include "formats/pnm_reader.h"

#include <cstring>
#include <new>

using namespace wpghost;

namespace {

constexpr uint32_t MAX_SIDE = 65535;

// Only the first message is kept, so a caller may add a general one after a more exact one.
// Returns false so that it can end a function directly.
bool Fail(PnmReader* r, const std::string& what)
{
    if (r->error.empty()) {
        r->error = "damaged PNM file: " + what;
    }
    return false;
}

// The end-of-input value -1 is not a space, which is what stops SkipSpace there.
bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from # to the end of the line); returns
// the first other character, or -1 at the end.
int SkipSpace(ByteInput* input)
{
    for (;;) {
        int c = ReadByte(input);
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1) c = ReadByte(input);
            continue;
        }
        if (!IsSpace(c)) {
            return c;
        }
    }
}

// A decimal number of at most 9 digits that starts with first; *next is
// the character after it.
bool ReadNumber(ByteInput* input, int first, uint32_t* value, int* next)
{
    // Nine digits reach at most 999999999, which fits in 32 bits. On failure *value and *next are
    // left unset, and the characters read so far are not given back.
    if (first < '0' || first > '9') {
        return false;
    }
    uint64_t v = 0;
    int c = first;
    int digits = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (++digits > 9) {
            return false;
        }
        c = ReadByte(input);
    }
    *value = static_cast<uint32_t>(v);
    *next = c;
    return true;
}

// The raw formats' last number is followed by one white-space byte, then the
// pixels.
bool HeaderNumber(PnmReader* r, uint32_t* value, const char* what, bool beforeRaw)
{
    int next;
    if (!ReadNumber(r->input, SkipSpace(r->input), value, &next)) {
        return Fail(r, std::string("no ") + what + " in the header");
    }
    // Just one byte is consumed after the last number, because the next may already be a pixel
    // that happens to look like a space. A comment is therefore refused here.
    if (beforeRaw && !IsSpace(next)) {
        return Fail(r, "no white space before the pixels");
    }
    if (next != -1 && !IsSpace(next) && next != '#') {
        return Fail(r, std::string("a ") + what + " followed by '" + static_cast<char>(next) + "'");
    }
    // ReadNumber has already consumed the '#'. Stepping back one byte lets SkipSpace see it and
    // drop the whole comment; otherwise the comment's text would be taken for the next number.
    if (next == '#') {
        SeekBytes(r->input, BytePosition(r->input) - 1);  // the comment is skipped with the next space
    }
    return true;
}

// PAM: "NAME value" lines up to ENDHDR.
bool ReadPamHeader(PnmReader* r)
{
    std::string tupleType;
    bool sawWidth = false, sawHeight = false, sawDepth = false, sawMax = false;
    for (;;) {
        std::string line;
        for (int c = ReadByte(r->input); c != '\n'; c = ReadByte(r->input)) {
            if (c == -1) return Fail(r, "the header has no ENDHDR");
            if (line.size() > 1000) return Fail(r, "a header line too long");
            line += static_cast<char>(c);
        }
        // A carriage return counts as a blank here and below, so headers with CR LF line ends are
        // read as well.
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        size_t end = line.find_first_of(" \t\r", start);
        std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string rest = end == std::string::npos ? "" : line.substr(end);
        size_t valueStart = rest.find_first_not_of(" \t\r");
        std::string value = valueStart == std::string::npos ? "" : rest.substr(valueStart);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (name == "ENDHDR") break;
        if (name == "TUPLTYPE") {
            tupleType = value;
            continue;
        }
        uint32_t* target = name == "WIDTH" ? &r->width : name == "HEIGHT" ? &r->height
                         : name == "DEPTH" ? &r->depth : name == "MAXVAL" ? &r->maxValue : nullptr;
        if (target == nullptr) return Fail(r, "an unknown header line '" + name + "'");
        // The limit of 9 digits keeps std::stoul from throwing and the value within 32 bits. Zero
        // passes here and is refused in OpenPnm, for WIDTH, HEIGHT and MAXVAL alike.
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
            return Fail(r, "a " + name + " that is not a number");
        }
        *target = static_cast<uint32_t>(std::stoul(value));
        (name == "WIDTH" ? sawWidth : name == "HEIGHT" ? sawHeight : name == "DEPTH" ? sawDepth : sawMax) = true;
    }
    if (!sawWidth || !sawHeight || !sawDepth || !sawMax) {
        return Fail(r, "the header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    }
    if (r->depth < 1 || r->depth > 4) {
        return Fail(r, "a DEPTH of " + std::to_string(r->depth) + " (1 to 4 are read)");
    }
    struct Known { const char* name; uint32_t depth; };
    static const Known KNOWN[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"RGB", 3},
                                  {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
    // TUPLTYPE may be missing, as DEPTH alone decides how samples are used: 1 is grey, 2 grey with
    // alpha, 3 RGB, 4 RGB with alpha. When given, it must agree with DEPTH.
    if (!tupleType.empty()) {
        bool known = false;
        for (const Known& k : KNOWN) {
            if (tupleType == k.name) {
                if (k.depth != r->depth) return Fail(r, "TUPLTYPE " + tupleType + " with DEPTH " + std::to_string(r->depth));
                known = true;
            }
        }
        if (!known) return Fail(r, "the tuple type " + tupleType + " is not an image's");
    }
    return true;
}

// Packed bits are padded to a whole byte per row: a width of 10 takes 2 bytes. Otherwise samples
// take one byte up to a maximum of 255 and two above it, so 100 RGB pixels with a maximum of 65535
// take 600.
size_t RawRowBytes(const PnmReader& r)
{
    if (r.bits) {
        return (static_cast<size_t>(r.width) + 7) / 8;
    }
    return static_cast<size_t>(r.width) * r.depth * (r.maxValue < 256 ? 1 : 2);
}

// Both arguments run from 0 to 255, and 127 rounds the division. Value 100 with alpha 51 gives
// (5100 + 52020 + 127) / 255 = 224; alpha 0 gives 255, pure white.
uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A sample to 8 bits: 16-bit samples (maximum 65535) keep their high byte,
// as PNG's do; other maximum values are scaled to 255, rounded.
uint8_t Scaled(const PnmReader& r, uint32_t v)
{
    // The table is filled only for maximum values below 256. Larger ones are computed: 512 of 1023
    // gives (130560 + 511) / 1023 = 128.
    if (v < r.scale.size()) return r.scale[v];
    if (r.maxValue == 65535) return static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>((uint64_t{v} * 255 + r.maxValue / 2) / r.maxValue);
}

// Samples of one row, as numbers, into samples.
bool ReadSamples(PnmReader* r, std::vector<uint32_t>* samples)
{
    const size_t count = static_cast<size_t>(r->width) * r->depth;
    samples->resize(count);
    // Digits of a P1 file need no space between them: "0110" is four pixels. That is why they are
    // taken one character at a time and not through ReadNumber.
    if (r->kind == '1') {
        for (size_t i = 0; i < count; ++i) {
            int c = SkipSpace(r->input);
            if (c != '0' && c != '1') return Fail(r, c == -1 ? "the pixels end early" : "a pixel that is not 0 or 1");
            (*samples)[i] = c == '1' ? 1 : 0;
        }
        return true;
    }
    if (r->kind == '2' || r->kind == '3') {
        for (size_t i = 0; i < count; ++i) {
            int c = SkipSpace(r->input), next;
            uint32_t v;
            if (c == -1) return Fail(r, "the pixels end early");
            if (!ReadNumber(r->input, c, &v, &next) || (next != -1 && !IsSpace(next) && next != '#')) {
                return Fail(r, "a sample that is not a number");
            }
            if (next == '#') SeekBytes(r->input, BytePosition(r->input) - 1);
            if (v > r->maxValue) return Fail(r, "a sample above the maximum value");
            (*samples)[i] = v;
        }
        return true;
    }
    size_t bytes = RawRowBytes(*r);
    if (ReadBytes(r->input, r->raw.data(), bytes) != bytes) {
        return Fail(r, "the pixels end early, in row " + std::to_string(r->nextRow + 1) + " of " +
                           std::to_string(r->height));
    }
    if (r->bits) {
        // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
        for (size_t i = 0; i < count; ++i) (*samples)[i] = (r->raw[i / 8] >> (7 - i % 8)) & 1;
    } else if (r->maxValue < 256) {
        for (size_t i = 0; i < count; ++i) (*samples)[i] = r->raw[i];
    } else {
        // Two-byte samples have the high byte first: 0x12, 0x34 is 0x1234.
        for (size_t i = 0; i < count; ++i) (*samples)[i] = (uint32_t{r->raw[2 * i]} << 8) | r->raw[2 * i + 1];
    }
    // Raw samples can exceed a maximum that does not fill their bytes. Unchecked, 200 with a
    // maximum of 100 would scale to 510 and wrap to 254 in 8 bits.
    for (size_t i = 0; i < count; ++i) {
        if ((*samples)[i] > r->maxValue) return Fail(r, "a sample above the maximum value");
    }
    return true;
}

}  // namespace

bool OpenPnm(PnmReader* r, ByteInput* input)
{
    r->input = input;
    SeekBytes(input, 0);
    uint8_t magic[2];
    if (ReadBytes(input, magic, 2) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') {
        r->error = "not a PNM file";
        return false;
    }
    r->kind = static_cast<char>(magic[1]);
    if (r->kind == '7') {
        int c = ReadByte(input);
        if (c == '\r') c = ReadByte(input);
        // If ReadPamHeader has already said what is wrong, its message stays and this one is
        // dropped.
        if (c != '\n' || !ReadPamHeader(r)) return Fail(r, "a PAM header that cannot be read");
    } else {
        r->bits = r->kind == '1' || r->kind == '4';
        r->depth = r->kind == '3' || r->kind == '6' ? 3 : 1;
        r->maxValue = 1;
        const bool raw = r->kind >= '4';
        // The bitmap kinds have no maximum value, so height is their last number and the one that
        // needs the single white-space byte before raw pixels. For the others that is the maximum
        // value.
        if (!HeaderNumber(r, &r->width, "width", false) ||
            !HeaderNumber(r, &r->height, "height", raw && r->bits) ||
            (!r->bits && !HeaderNumber(r, &r->maxValue, "maximum value", raw))) {
            return false;
        }
    }
    if (r->width == 0 || r->height == 0) {
        return Fail(r, "a width or height of 0");
    }
    // Must come before the table is built below, which divides by maxValue.
    if (r->maxValue == 0 || r->maxValue > 65535) {
        return Fail(r, "a maximum value of " + std::to_string(r->maxValue) + " (1 to 65535 are read)");
    }
    if (r->width > MAX_SIDE || r->height > MAX_SIDE) {
        r->error = "image too large for WPG (" + std::to_string(r->width) + "x" + std::to_string(r->height) +
                   "; at most 65535 pixels a side)";
        return false;
    }
    // The position just after the header, to which ReadPnmRow returns for row 0. In the text
    // formats it may still be at spaces or a comment, which SkipSpace passes over.
    r->dataStart = BytePosition(input);
    if (r->maxValue < 256) {
        r->scale.resize(r->maxValue + 1);
        for (uint32_t v = 0; v <= r->maxValue; ++v) {
            r->scale[v] = static_cast<uint8_t>((v * 255 + r->maxValue / 2) / r->maxValue);
        }
    }
    return true;
}

RowFormat PnmRowFormat(const PnmReader& r)
{
    return r.depth >= 3 ? RowFormat::Rgb : RowFormat::Indexed;
}

// For greys the index is the grey level itself, so ReadPnmRow can store scaled samples unchanged.
// Bitmaps use just two entries, 0 black and 1 white.
std::vector<Rgb> PnmPalette(const PnmReader& r)
{
    if (r.bits) {
        return {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    }
    std::vector<Rgb> greys;
    for (uint32_t v = 0; v < 256; ++v) greys.push_back(Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    return greys;
}

bool ReadPnmRow(PnmReader* r, int32_t row, uint8_t* pixels)
{
    // An earlier failure is final: asking for row 0 again does not clear it.
    if (!r->error.empty()) {
        return false;
    }
    if (row == 0) {
        try {
            r->raw.resize(RawRowBytes(*r));
        } catch (const std::bad_alloc&) {
            return Fail(r, "not enough memory for a row");
        }
        SeekBytes(r->input, r->dataStart);
        r->nextRow = 0;
    }
    // The sign is tested before the cast, which would turn a negative row into a huge one. A row
    // asked for twice is refused too, except row 0, which restarts.
    if (row != r->nextRow || row < 0 || static_cast<uint32_t>(row) >= r->height) {
        r->error = "rows of a PNM file asked for out of order";
        return false;
    }
    std::vector<uint32_t> samples;
    if (!ReadSamples(r, &samples)) {
        return false;
    }
    const uint32_t w = r->width;
    if (r->bits) {
        // The file's 1 means black while palette entry 0 is black, so the bit is turned over.
        for (uint32_t x = 0; x < w; ++x) pixels[x] = samples[x] != 0 ? 0 : 1;  // 1 is black
    } else if (r->depth <= 2) {
        for (uint32_t x = 0; x < w; ++x) {
            // With alpha a pixel is two samples, grey then alpha, so pixel 3 uses samples 6 and 7.
            // Both are brought to 8 bits first, as OverWhite needs.
            uint8_t grey = Scaled(*r, samples[r->depth * x]);
            pixels[x] = r->depth == 2 ? OverWhite(grey, Scaled(*r, samples[2 * x + 1])) : grey;
        }
    } else {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t* s = &samples[r->depth * x];
            for (int k = 0; k < 3; ++k) {
                uint8_t v = Scaled(*r, s[k]);
                pixels[3 * x + k] = r->depth == 4 ? OverWhite(v, Scaled(*r, s[3])) : v;
            }
        }
    }
    // Reached only when the whole row was converted, so nextRow counts complete rows.
    ++r->nextRow;
    return true;
}
