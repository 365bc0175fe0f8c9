/*
 * Decodes the first image of a GIF into RGB pixels on white and counts the images in the file.
 * ReadGif checks the screen descriptor, then moves a Walk from block to block up to the trailer. A
 * graphic control extension met before the first image gives that image its transparent index, and
 * the image's sub-blocks are joined into one run of bytes for DecodeImage. Later images are
 * stepped over by their sizes and not decoded. The colour table in a Frame points into the file's
 * own bytes, so these must stay in place until decoding is done.
 */
#include "formats/gif_reader.h"

#include <cstring>
#include <new>

using namespace wpghost;

namespace {

// Codes grow to 12 bits at most, so the table has 2^12 entries. DecodeImage sizes its arrays by
// this, and ReadGif takes it as the longest string one code can give.
constexpr uint32_t MAX_CODES = 4096;

uint32_t Le16(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string* error, const std::string& reason)
{
    *error = "damaged GIF file: " + reason;
    return false;
}

// A position in the file. Each step forward follows a check of the bytes left, which keeps at
// within file.size(); past it, Left would wrap round to a huge number.
struct Walk {
    const std::vector<uint8_t>& file;
    size_t at;

    size_t Left() const { return file.size() - at; }

    // Appends the sub-blocks' bytes to data (when given) and steps past
    // their end. False when the file ends first.
    bool SubBlocks(std::vector<uint8_t>* data)
    {
        for (;;) {
            if (at >= file.size()) return false;
            const size_t size = file[at++];
            if (size == 0) return true;
            // Checked before the copy below, so that the range taken lies inside the file.
            if (Left() < size) return false;
            if (data != nullptr) data->insert(data->end(), file.begin() + at, file.begin() + at + size);
            at += size;
        }
    }
};

// Where the image lies and how its indices become colours. table stays null when the file has
// neither a local nor a global table, which ReadGif refuses before decoding.
struct Frame {
    uint32_t left, top, width, height;
    bool interlaced;
    const uint8_t* table;  // RGB triples
    uint32_t tableSize;
    int32_t transparent;   // -1 when none
};

// The stored row order of an interlaced image: every 8th row from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint32_t> RowOrder(uint32_t height, bool interlaced)
{
    std::vector<uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // For a height of 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. A pass that starts
    // past the last row adds nothing.
    static const uint32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = START[pass]; y < height; y += STEP[pass]) rows.push_back(y);
    }
    return rows;
}

// Decodes the LZW codes of one image into its pixels.
bool DecodeImage(const std::vector<uint8_t>& codes, uint32_t minimum, const Frame& f, Image* image,
                 std::string* error)
{
    const std::vector<uint32_t> rows = RowOrder(f.height, f.interlaced);
    const uint64_t total = uint64_t{f.width} * f.height;
    uint64_t done = 0;
    uint32_t x = 0, row = 0;  // of the next pixel, row in stored order
    bool badIndex = false;
    // Draws one index at the next pixel. Indices past the last pixel are counted but not drawn,
    // since the last string may run over the end. A transparent index leaves the white that
    // ReadGif filled in, and one past the colour table is noted here and refused after the loop.
    auto put = [&](uint8_t index) {
        if (done < total) {
            if (static_cast<int32_t>(index) != f.transparent) {
                if (index >= f.tableSize) {
                    badIndex = true;
                } else {
                    uint8_t* o = &image->pixels[(size_t{rows[row]} * f.width + x) * 3];
                    std::memcpy(o, f.table + 3 * size_t{index}, 3);
                }
            }
            if (++x == f.width) {
                x = 0;
                ++row;
            }
        }
        ++done;
    };

    // The table: each code past the clear and end codes is an earlier code
    // (its prefix) and one more index; first is the first index of its string.
    std::vector<uint16_t> prefix(MAX_CODES);
    // stack holds one string, last index first. A prefix is an earlier code than its own, so a
    // chain cannot loop and MAX_CODES entries are enough.
    std::vector<uint8_t> suffix(MAX_CODES), first(MAX_CODES), stack(MAX_CODES);
    // With minimum 2, clear is 4, end is 5, the first string gets code 6 and codes start 3 bits
    // wide.
    const uint32_t clear = 1u << minimum, end = clear + 1;
    for (uint32_t c = 0; c < clear; ++c) {
        prefix[c] = 0;
        suffix[c] = first[c] = static_cast<uint8_t>(c);
    }
    uint32_t size = minimum + 1, next = clear + 2;
    // -1 means that there is no string yet to extend: at the start and after each clear code.
    int32_t previous = -1;
    uint32_t buffer = 0, bits = 0;
    size_t at = 0;
    bool ended = false;
    while (done < total) {
        // Codes are packed from the low bit up, so a new byte goes above the bits still held. At
        // most 11 bits wait here, so the buffer never holds more than 19.
        while (bits < size && at < codes.size()) {
            buffer |= uint32_t{codes[at++]} << bits;
            bits += 8;
        }
        if (bits < size) break;  // the data ends
        const uint32_t code = buffer & ((1u << size) - 1);
        buffer >>= size;
        bits -= size;
        // The old entries need not be wiped: a code above next is refused, so they cannot be
        // reached before they are written again.
        if (code == clear) {
            size = minimum + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            ended = true;
            break;
        }
        // The first code after a clear stands for a single index and adds no entry, having no
        // string before it.
        if (previous < 0) {
            if (code >= clear) {
                return Fail(error, "LZW code " + std::to_string(code) + " before any string");
            }
            put(static_cast<uint8_t>(code));
            previous = static_cast<int32_t>(code);
            continue;
        }
        // A code equal to next is the one code allowed before its entry exists; once the table is
        // full there is no such entry to come.
        if (code > next || (code == next && next >= MAX_CODES)) {
            return Fail(error, "LZW code " + std::to_string(code) + " not yet in the table (" +
                                   std::to_string(next) + " codes)");
        }
        // For the indices 1 1 1 at minimum 2 the codes are 1 and 6. Code 6 is next itself, so its
        // string is the previous one (1) with its own first index (1) added: 1 1.
        const uint32_t string = code == next ? static_cast<uint32_t>(previous) : code;
        const uint8_t head = first[string];
        uint32_t depth = 0;
        if (code == next) stack[depth++] = head;  // the new string ends with its own first index
        // Follows the prefixes from the last index to the first, ending at a code that is itself
        // an index; the stack then gives them back in reading order.
        for (uint32_t c = string;; c = prefix[c]) {
            stack[depth++] = suffix[c];
            if (c < clear) break;
        }
        while (depth > 0) put(stack[--depth]);
        // A full table is kept as it is, with 12-bit codes, until a clear code comes.
        if (next < MAX_CODES) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            // The width grows as soon as next needs one more bit. At minimum 2, adding entry 7
            // makes next 8, so the following code is read with 4 bits.
            if (next == (1u << size) && size < 12) ++size;
        }
        previous = static_cast<int32_t>(code);
    }
    if (badIndex) {
        return Fail(error, "a colour index past the colour table of " + std::to_string(f.tableSize) + " entries");
    }
    if (done < total) {
        // With a width of 10 and 25 pixels done, 25 / 10 is 2, so the message names row 3.
        const uint64_t row = done / f.width;
        return Fail(error, std::string(ended ? "the image's codes end" : "the image data ends") + " early, in row " +
                               std::to_string(row + 1) + " of " + std::to_string(f.height) + " as stored");
    }
    return true;
}

}  // namespace

bool ReadGif(const std::vector<uint8_t>& file, Image* image, int32_t* frames, std::string* error)
{
    *frames = 0;
    if (file.size() < 6 || (std::memcmp(file.data(), "GIF87a", 6) != 0 && std::memcmp(file.data(), "GIF89a", 6) != 0)) {
        *error = "not a GIF file";
        return false;
    }
    if (file.size() < 13) {
        return Fail(error, "the file ends inside its screen descriptor");
    }
    const uint32_t screenWidth = Le16(&file[6]), screenHeight = Le16(&file[8]);
    if (screenWidth == 0 || screenHeight == 0) {
        return Fail(error, "a screen of " + std::to_string(screenWidth) + "x" + std::to_string(screenHeight));
    }
    // 6 bytes of signature and 7 of screen descriptor come first.
    Walk walk{file, 13};
    const uint8_t* globalTable = nullptr;
    uint32_t globalSize = 0;
    if (file[10] & 0x80) {
        globalSize = 1u << ((file[10] & 7) + 1);
        if (walk.Left() < 3 * size_t{globalSize}) return Fail(error, "the file ends inside its colour table");
        globalTable = &file[walk.at];
        walk.at += 3 * size_t{globalSize};
    }
    int32_t transparent = -1;
    std::vector<uint8_t> codes;
    for (;;) {
        if (walk.at >= file.size()) {
            return Fail(error, "the file ends before its trailer");
        }
        const uint8_t kind = file[walk.at++];
        if (kind == 0x3B) {
            break;
        }
        if (kind == 0x21) {
            if (walk.Left() < 1) return Fail(error, "the file ends inside an extension");
            const uint8_t label = file[walk.at++];
            const size_t start = walk.at;
            if (!walk.SubBlocks(nullptr)) return Fail(error, "the file ends inside an extension");
            // Of several such extensions before the first image the last one counts. start is on
            // the first sub-block's size byte, so the flags are at start + 1 and the transparent
            // index at start + 4; SubBlocks has already found those bytes present.
            if (label == 0xF9 && *frames == 0) {
                if (file[start] < 4) return Fail(error, "a graphic control extension of the wrong length");
                transparent = (file[start + 1] & 1) ? file[start + 4] : -1;
            }
            continue;
        }
        if (kind != 0x2C) {
            return Fail(error, "an unknown block 0x" + std::string(1, "0123456789ABCDEF"[kind >> 4]) +
                                   std::string(1, "0123456789ABCDEF"[kind & 15]));
        }
        // The 9 bytes of the descriptor and at least one after them.
        if (walk.Left() < 10) return Fail(error, "the file ends inside an image descriptor");
        const uint8_t* d = &file[walk.at];
        Frame f{Le16(d), Le16(d + 2), Le16(d + 4), Le16(d + 6), (d[8] & 0x40) != 0, globalTable, globalSize,
                transparent};
        walk.at += 9;
        if (d[8] & 0x80) {
            f.tableSize = 1u << ((d[8] & 7) + 1);
            if (walk.Left() < 3 * size_t{f.tableSize}) return Fail(error, "the file ends inside a colour table");
            f.table = &file[walk.at];
            walk.at += 3 * size_t{f.tableSize};
        }
        if (walk.Left() < 1) return Fail(error, "the file ends before the image data");
        const uint32_t minimum = file[walk.at++];
        ++*frames;
        // Only the sub-block sizes of a later image are followed; its place, tables and codes are
        // not checked.
        if (*frames > 1) {
            if (!walk.SubBlocks(nullptr)) return Fail(error, "the file ends inside image " + std::to_string(*frames));
            continue;
        }
        if (!walk.SubBlocks(&codes)) return Fail(error, "the file ends inside the image data");
        // The four values have 16 bits each, so the 32-bit sums cannot overflow.
        if (f.width == 0 || f.height == 0 || f.left + f.width > screenWidth || f.top + f.height > screenHeight) {
            return Fail(error, "an image of " + std::to_string(f.width) + "x" + std::to_string(f.height) + " at " +
                                   std::to_string(f.left) + "," + std::to_string(f.top) + " on a screen of " +
                                   std::to_string(screenWidth) + "x" + std::to_string(screenHeight));
        }
        if (f.table == nullptr) return Fail(error, "no colour table");
        // Up to 8 bits, an index fits the byte that suffix and first keep for it.
        if (minimum < 2 || minimum > 8) return Fail(error, "an LZW code size of " + std::to_string(minimum));
        // Nothing is allocated for pixels the data cannot hold: a code of at
        // least 3 bits gives at most 4096 indices.
        if (uint64_t{f.width} * f.height > (uint64_t{codes.size()} * 8 / 3 + 1) * MAX_CODES) {
            return Fail(error, "the image data ends early: " + std::to_string(codes.size()) +
                                   " bytes cannot hold " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                                   " pixels");
        }
        image->width = static_cast<int32_t>(f.width);
        image->height = static_cast<int32_t>(f.height);
        image->kind = PixelKind::Rgb;
        image->palette.clear();
        const uint64_t bytes = uint64_t{f.width} * f.height * 3;
        // Matters where size_t has 32 bits: 65535x65535 pixels need 12884508675 bytes.
        if (bytes > SIZE_MAX) throw std::bad_alloc();
        image->pixels.assign(static_cast<size_t>(bytes), 255);
        if (!DecodeImage(codes, minimum, f, image, error)) return false;
        // Gives the memory back before the walk goes on. The rest of the file is still read, so
        // damage after the first image also makes the call fail.
        std::vector<uint8_t>().swap(codes);
    }
    if (*frames == 0) {
        return Fail(error, "no image");
    }
    return true;
}
