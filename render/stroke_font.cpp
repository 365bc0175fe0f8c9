/*
 * Lays out a line of text as polylines from a built-in table of digit-coded strokes. LayOutText
 * takes the UTF-8 text one code point at a time from NextCodePoint, finds its glyph with
 * StrokesOf, and scales, slants and places the points while moving a fixed advance to the right.
 * The result is only centre lines and a stroke width; the caller transforms and strokes them.
 */
#include "render/stroke_font.h"

#include <cstring>

namespace {

// Each glyph: strokes apart by spaces, each stroke its points as digit pairs
// "xy" on the grid (x 0 to 4; y 0 the descender line, 2 the baseline, 6 the
// x-height, 9 the cap height). A stroke of one point is a dot.
struct Glyph {
    char code;
    const char* strokes;
};

// 'L', "090242", is one stroke from (0, 9) down to (0, 2) and across to (4, 2). The table is
// searched from the front, so its order does not matter as long as each code appears once.
constexpr Glyph GLYPHS[] = {
    {' ', ""}, {'!', "2924 22"}, {'"', "1918 3938"}, {'#', "1218 3238 0646 0444"},
    {'$', "483919080716354443321203 2921"}, {'%', "0249 18 33"}, {'&', "4207081929383703122244"},
    {'\'', "2928"}, {'(', "39171331"}, {')', "19371311"}, {'*', "2925 0846 0648"}, {'+', "2723 0545"},
    {',', "2211"}, {'-', "0545"}, {'.', "22"}, {'/', "0249"},
    {'0', "193948433212030819"}, {'1', "182922 1232"}, {'2', "08193948470242"},
    {'3', "08193948473626 364543321203"}, {'4', "3932 390444"}, {'5', "490906364543321203"},
    {'6', "39190803123243453606"}, {'7', "094912"}, {'8', "193948473616070819 1605031232434536"},
    {'9', "4736160708193948433212"}, {':', "25 22"}, {';', "25 2211"}, {'<', "470543"},
    {'=', "0646 0444"}, {'>', "074503"}, {'?', "0819394847362524 22"},
    {'@', "34361614344448391908031242"},
    {'A', "022942 1535"}, {'B', "02093948473606 3645433202"}, {'C', "4839190803123243"},
    {'D', "02092947442202"}, {'E', "49090242 0636"}, {'F', "490902 0636"},
    {'G', "48391908031232434525"}, {'H', "0902 4942 0545"}, {'I', "1939 2922 1232"},
    {'J', "4943321203"}, {'K', "0902 4904 1542"}, {'L', "090242"}, {'M', "0209254942"},
    {'N', "02094249"}, {'O', "193948433212030819"}, {'P', "02093948463505"},
    {'Q', "193948433212030819 2441"}, {'R', "02093948463505 2542"}, {'S', "483919080716354443321203"},
    {'T', "0949 2922"}, {'U', "090312324349"}, {'V', "092249"}, {'W', "0912263249"},
    {'X', "0942 4902"}, {'Y', "092549 2522"}, {'Z', "09490242"}, {'[', "39191131"}, {'\\', "0942"},
    {']', "19393111"}, {'^', "072947"}, {'_', "0141"}, {'`', "1928"},
    {'a', "16364542 441403123243"}, {'b', "0902 0516364543321203"}, {'c', "4536160503123243"},
    {'d', "4942 4536160503123243"}, {'e', "04444536160503123243"}, {'f', "392822 1636"},
    {'g', "4641301001 4536160504133344"}, {'h', "0902 0516364542"}, {'i', "2622 28"},
    {'j', "26211000 28"}, {'k', "0902 4603 1442"}, {'l', "292332"},
    {'m', "0602 05162522 25364542"}, {'n', "0602 0516364542"}, {'o', "163645433212030516"},
    {'p', "0600 0516364543321203"}, {'q', "4640 4536160503123243"}, {'r', "0602 042646"},
    {'s', "45361605143443321203"}, {'t', "28233242 1636"}, {'u', "0603123243 4642"},
    {'v', "062246"}, {'w', "0612253246"}, {'x', "0642 4602"}, {'y', "0623 4610"},
    {'z', "06460242"}, {'{', "39282615242332"}, {'|', "2921"}, {'}', "19282635242312"},
    {'~', "05163546"},
};

// Null means no glyph, unlike the space's empty strokes. Going through unsigned char keeps a
// signed char from turning into a huge code point.
const char* StrokesOf(char32_t c)
{
    for (const Glyph& g : GLYPHS) {
        if (static_cast<char32_t>(static_cast<unsigned char>(g.code)) == c) {
            return g.strokes;
        }
    }
    return nullptr;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence
// counts as one character of its own.
char32_t NextCodePoint(const std::string& s, size_t* i)
{
    const unsigned char c = static_cast<unsigned char>(s[*i]);
    // The lead byte tells how many bytes follow: C3 A9 has one, and 3 shifted by 6 bits plus 0x29
    // gives 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t value = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // At least one byte is used up on each call, which is what ends the caller's loop.
    ++*i;
    for (; extra > 0 && *i < s.size(); --extra) {
        const unsigned char d = static_cast<unsigned char>(s[*i]);
        // The byte that breaks the sequence stays unread and starts the next character.
        if ((d & 0xC0) != 0x80) {
            break;
        }
        value = (value << 6) | (d & 0x3F);
        ++*i;
    }
    return value;
}

}  // namespace

StrokeText LayOutText(const std::string& text, double size, bool bold, bool italic)
{
    StrokeText out;
    out.strokeWidth = size * (bold ? FONT_BOLD_STROKE : FONT_STROKE);
    const double unit = size / 10;
    const double slant = italic ? 0.2 : 0.0;
    double x = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char32_t c = NextCodePoint(text, &i);
        const char* strokes = StrokesOf(c);
        if (strokes == nullptr) {
            // Control characters draw nothing but still take up a cell.
            strokes = c < 0x20 ? "" : StrokesOf(U'?');
        }
        // Glyphs sit in the middle of their cell: 1 grid unit on either side.
        const size_t n = std::strlen(strokes);
        Polyline line;
        // Runs one step past the end, so that the last stroke is stored as if a space followed it.
        for (size_t k = 0; k <= n; ++k) {
            if (k == n || strokes[k] == ' ') {
                if (!line.points.empty()) {
                    out.lines.push_back(line);
                }
                line.points.clear();
                continue;
            }
            if (k + 1 >= n || strokes[k + 1] == ' ') {
                continue;  // a lone digit: not a point
            }
            const double gx = strokes[k] - '0', gy = strokes[k + 1] - '0';
            // Row 2 is the baseline, so descenders come out negative; the sign flips below because
            // y runs down. At size 20 a first character's "49" lands at (10, -14), or at (12.8,
            // -14) in italics.
            const double up = (gy - 2) * unit;
            line.points.push_back(RPoint{x + (gx + 1) * unit + slant * up, -up});
            // Skips the pair's second digit; the loop's own step skips the first.
            ++k;
        }
        x += FONT_ADVANCE * size;
    }
    out.advance = x;
    return out;
}
