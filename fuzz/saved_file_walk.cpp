/*
 * Checks a saved file front to back with a single cursor, and each check starts where the one
 * before it stopped. A read beyond the end yields zero and raises a flag that stays up, so several
 * fields can be read before the flag is looked at. The first mismatch ends the walk with a fixed
 * message. The bitmap record's offset is kept so that its stated length can be compared with the
 * place where the coded rows really end.
 */
#include "fuzz/saved_file_walk.h"

#include <cstring>

namespace {

constexpr uint8_t SAVED_HEADER[16] = {0xFF, 0x57, 0x50, 0x43, 0x10, 0x00, 0x00, 0x00,
                                      0x01, 0x16, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t START_RECORD[4] = {0x0F, 0x06, 0x01, 0x00};

// Reads forward through the file, refusing to go past its end.
struct Cursor {
    const std::vector<uint8_t>& file;
    size_t at;
    bool past = false;

    uint8_t Byte()
    {
        // The position stays put on a failed read, so at never exceeds file.size() and the
        // subtraction in Skip can't wrap.
        if (at >= file.size()) {
            past = true;
            return 0;
        }
        return file[at++];
    }

    uint16_t Word()
    {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation. The bytes 34 12 give 0x1234.
        uint8_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }

    void Skip(size_t count)
    {
        // Comparing with what remains, instead of adding count to at first, keeps a large count
        // from overflowing the position.
        if (file.size() - at < count) {
            past = true;
            at = file.size();
        } else {
            at += count;
        }
    }
};

// One row's codes; null when they produce exactly rowBytes bytes.
const char* WalkRow(Cursor* cursor, int32_t rowBytes)
{
    int32_t produced = 0;
    while (produced < rowBytes) {
        uint8_t code = cursor->Byte();
        // A literal run: the code is the number of bytes that follow, each standing for itself.
        if (code >= 0x01 && code <= 0x7D) {
            cursor->Skip(code);
            produced += code;
        } else if (code >= 0x82 && code <= 0xFE) {
            cursor->Byte();
            // A repeat run takes one byte of data whatever its length: 0x85 produces 0x85 - 0x80 =
            // 5 copies of it.
            produced += code - 0x80;
        } else {
            return "a row holds a code byte the encoder never writes (00, 7E..81 or FF)";
        }
        if (cursor->past) {
            return "the coded rows run past the end of the file";
        }
    }
    // The last code can overshoot, since the loop tests only between codes. With rowBytes 10,
    // codes for 8 and then 5 bytes produce 13 and are refused, so no run may cross into the next
    // row.
    return produced == rowBytes ? nullptr : "a row's codes produce more than rowBytes bytes";
}

}  // namespace

const char* WalkSavedFile(const std::vector<uint8_t>& file, const SavedFields& fields,
                          int32_t rowBytes)
{
    // The size test comes first so that both comparisons stay inside the file; 24 bytes are the
    // header, the start record's first four bytes and its two words.
    if (file.size() < 24 || std::memcmp(file.data(), SAVED_HEADER, 16) != 0 ||
        std::memcmp(file.data() + 16, START_RECORD, 4) != 0) {
        return "file header or start record";
    }
    Cursor cursor{file, 20};
    if (cursor.Word() != fields.width || cursor.Word() != fields.height) {
        return "the start record's width or height";
    }

    if (cursor.Byte() != 0x0E) {
        return "no colour map at offset 24";
    }
    uint32_t dataLength = cursor.Byte();
    // A length byte of FF means that the length follows as a word. A map of 16 colours has 4 + 48
    // = 52 bytes and fits the byte; one of 256 has 772 and needs the word.
    if (dataLength == 0xFF) {
        dataLength = cursor.Word();
        if (dataLength & 0x8000) {
            return "the colour map's length in the long form";
        }
    }
    uint16_t start = cursor.Word();
    uint16_t count = cursor.Word();
    if (start != 0 || count > 256 || dataLength != 4 + 3u * count) {
        return "the colour map's start, count or length";
    }
    cursor.Skip(3u * count);

    const size_t bitmapRecord = cursor.at;
    if (cursor.Byte() != 0x0B || cursor.Byte() != 0xFF) {
        return "no bitmap record in the long length form behind the colour map";
    }
    uint16_t high = cursor.Word();
    uint16_t low = cursor.Word();
    if ((high & 0x8000) == 0) {
        return "the bitmap record's length lacks the long-form flag";
    }
    // The high word comes first, though each word is stored low byte first, and its top bit is
    // only the flag. The words 0x8001 and 0x0010 give 0x10010.
    const uint32_t length = static_cast<uint32_t>(high & 0x7FFF) << 16 | low;
    // Initialisers in braces are evaluated from left to right, so the five reads follow the file's
    // order.
    const uint16_t words[5] = {cursor.Word(), cursor.Word(), cursor.Word(), cursor.Word(),
                               cursor.Word()};
    const uint16_t expected[5] = {fields.width, fields.height, fields.bitsPerPixel,
                                  fields.xResolution, fields.yResolution};
    // The flag is tested too, since the zeros read beyond the end could match fields that are
    // zero.
    if (cursor.past || std::memcmp(words, expected, sizeof words) != 0) {
        return "the bitmap record's width, height, depth or resolutions";
    }

    for (uint32_t row = 0; row < fields.height; ++row) {
        if (const char* fault = WalkRow(&cursor, rowBytes)) {
            return fault;
        }
    }
    // The 6 bytes are the type, the FF marker and the two length words; length covers the five
    // words and the coded rows behind them.
    if (cursor.at != bitmapRecord + 6 + length) {
        return "the bitmap record's length is not that of its fields and rows";
    }
    // The second byte expected is 00, which is also what a read beyond the end returns, so only
    // the flag tells a cut file from a whole one.
    if (cursor.Byte() != 0x10 || cursor.Byte() != 0x00 || cursor.past) {
        return "no end record behind the rows";
    }
    return cursor.at == file.size() ? nullptr : "bytes behind the end record";
}
