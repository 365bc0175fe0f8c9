/*
 * Appends numbers, escaped text, base64 and colours to a string the caller owns, leaving what is
 * already there. The functions share no state and can be called in any order. Numbers are scaled
 * to an integer and written digit by digit from the right, so neither locale nor C runtime affects
 * them. Text is decoded just far enough to decide whether each character may stay.
 */
#include "render/svg_text.h"

#include "common/portable_math.h"

#include <cmath>

void AppendNumber(std::string* out, double value, int decimals)
{
    // Also keeps the index into SCALES within its seven entries.
    decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
    if (!std::isfinite(value)) {
        value = 0;
    }
    // With 6 decimals the largest scaled value is 1e18, which still fits in 64 bits and, with
    // point and sign, well within digits.
    value = Max(-1e12, Min(1e12, value));
    static const double SCALES[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // Rounds the magnitude, so halves go away from zero on both sides: 0.125 and -0.125 at 2
    // places become 13 hundredths with their sign.
    const double scaled = DetFloor(std::fabs(value) * SCALES[decimals] + 0.5);
    // Through a 32-bit integer where it fits: SSE converts those, the x87
    // unit (slowly) the 64-bit ones.
    uint64_t n = scaled < 2147483647.0 ? static_cast<uint64_t>(static_cast<int32_t>(scaled))
                                       : static_cast<uint64_t>(scaled);
    // Digits from the last: the fraction without its trailing zeros, then
    // the whole part.
    char digits[40];
    char* end = digits + sizeof digits;
    char* p = end;
    int place = 0;
    bool fraction = false;
    // 32-bit division where the number allows: 64-bit division is a library
    // call on 32-bit x86.
    uint32_t small = n <= 0xFFFFFFFFu ? static_cast<uint32_t>(n) : 0;
    const bool isSmall = n <= 0xFFFFFFFFu;
    // For 12.5 at 2 places n is 1250: the 0 is skipped, the 5 is kept and sets fraction, then
    // comes the point and 12 is left for the whole part. Once fraction is set, zeros are kept, so
    // 1.05 doesn't lose its inner one.
    for (; place < decimals; ++place) {
        char d;
        if (isSmall) {
            d = static_cast<char>('0' + small % 10);
            small /= 10;
        } else {
            d = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        if (d != '0' || fraction) {
            *--p = d;
            fraction = true;
        }
    }
    if (fraction) {
        *--p = '.';
    }
    if (isSmall) {
        // do-while, so that a whole part of zero still writes one digit: "0.5", "0".
        do {
            *--p = static_cast<char>('0' + small % 10);
            small /= 10;
        } while (small != 0);
    } else {
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
    }
    // Tests the rounded magnitude as well, so -0.001 at 2 places is "0" and not "-0".
    if (value < 0 && scaled > 0) {
        *--p = '-';
    }
    out->append(p, static_cast<size_t>(end - p));
}

void AppendEscaped(std::string* out, const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '&': out->append("&amp;"); break;
            case '<': out->append("&lt;"); break;
            case '>': out->append("&gt;"); break;
            case '"': out->append("&quot;"); break;
            case '\'': out->append("&apos;"); break;
            default:
                if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    out->push_back(static_cast<char>(c));
                }
            }
            continue;
        }
        // A multi-byte sequence: kept whole when it is valid UTF-8 of an
        // allowed character, else its first byte is dropped.
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        bool valid = extra > 0;
        uint32_t value = extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + static_cast<size_t>(k) >= text.size()) {
                valid = false;
                break;
            }
            const unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (d & 0xC0) == 0x80;
            value = (value << 6) | (d & 0x3Fu);
        }
        if (valid) {
            // The smallest value that needs this length. Longer spellings are refused: C0 80
            // decodes to 0, below 0x80.
            const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            valid = value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) &&
                    value != 0xFFFE && value != 0xFFFF;
        }
        if (valid) {
            out->append(text, i, static_cast<size_t>(extra) + 1);
            i += static_cast<size_t>(extra) + 1;
        } else {
            // Moves on by one byte only, so a valid character right after a broken lead byte is
            // still found.
            ++i;
        }
    }
}

void AppendBase64(std::string* out, const uint8_t* bytes, size_t count)
{
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four digits for every three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out->reserve(out->size() + (count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out->push_back(DIGITS[v >> 18]);
        out->push_back(DIGITS[(v >> 12) & 63]);
        out->push_back(DIGITS[(v >> 6) & 63]);
        out->push_back(DIGITS[v & 63]);
    }
    // One or two bytes are left. The missing ones count as zero bits and their digits become '=':
    // the single byte 0x4D gives "TQ==".
    if (i < count) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (i + 1 < count ? uint32_t{bytes[i + 1]} << 8 : 0);
        out->push_back(DIGITS[v >> 18]);
        out->push_back(DIGITS[(v >> 12) & 63]);
        out->push_back(i + 1 < count ? DIGITS[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
}

void AppendHexColor(std::string* out, uint8_t r, uint8_t g, uint8_t b)
{
    static const char HEX[] = "0123456789abcdef";
    const uint8_t v[3] = {r, g, b};
    out->push_back('#');
    for (uint8_t x : v) {
        out->push_back(HEX[x >> 4]);
        out->push_back(HEX[x & 15]);
    }
}
