// The SVG writer: numbers, escaping, the document's frame and each kind of
// object, and well-formed XML for awkward input.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "render/svg_renderer.h"
#include "render/svg_text.h"
#include "render/tests/sample_pictures.h"

namespace {

// One call of AppendNumber: decimals is the most digits it may write after the point, text the
// exact result.
struct NumberCase {
    double value;
    int decimals;
    const char* text;
};

// Trailing zeros of the fraction are dropped, and a value that rounds to zero loses its minus
// sign: -0.0001 at 3 places is 0, while -0.001 survives. 1.0051 at 2 places rounds up to 1.01. NaN
// and infinity become 0, and 2e12 and -1e300 are held to 10^12 either side of zero.
const NumberCase NUMBERS[] = {
    {0, 2, "0"}, {12.5, 2, "12.5"}, {-0.001, 3, "-0.001"}, {-0.0001, 3, "0"}, {1.0051, 2, "1.01"},
    {1234567.891, 2, "1234567.89"}, {0.1, 6, "0.1"}, {-7, 0, "-7"}, {2.999999, 3, "3"},
    {NAN, 2, "0"}, {INFINITY, 2, "0"}, {2e12, 0, "1000000000000"}, {-1e300, 1, "-1000000000000"},
};

TEST(SvgText, Numbers)
{
    for (const NumberCase& c : NUMBERS) {
        std::string out;
        AppendNumber(&out, c.value, c.decimals);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// Both sides are std::string rather than const char*, since an input may hold a NUL in its middle.
struct EscapeCase {
    std::string in;
    std::string out;
};

// Whole UTF-8 sequences of two, three and four bytes pass unchanged, as do tab, line feed and
// carriage return. Other control characters, stray or cut-off bytes, overlong forms, surrogates
// and U+FFFE vanish with nothing in their place, so the lone lead byte after "broken" leaves two
// spaces side by side. The length 16 takes in the literal's own terminating NUL, which has to go
// too.
const EscapeCase ESCAPES[] = {
    {"plain", "plain"},
    {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
    {"\"quoted\" 'too'", "&quot;quoted&quot; &apos;too&apos;"},
    {std::string("nul\0and\x01\x1f bell\x07", 16), "nuland bell"},
    {"tab\tline\ncr\r", "tab\tline\ncr\r"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"broken \xc3 here \xff\xfe", "broken  here "},
    {"overlong \xc0\xaf", "overlong "},
    {"surrogate \xed\xa0\x80", "surrogate "},
    {"not a character \xef\xbf\xbe", "not a character "},
    {"cut short \xe2\x82", "cut short "},
};

TEST(SvgText, Escaping)
{
    for (const EscapeCase& c : ESCAPES) {
        std::string out;
        AppendEscaped(&out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(SvgText, Base64)
{
    // The lengths cover every remainder by three: one byte over ends in two equals signs, two
    // bytes over in one, none over in no padding. FF FE FD has to be read as unsigned bytes to
    // give //79.
    const std::map<std::string, std::string> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& [in, expected] : cases) {
        std::string out;
        AppendBase64(&out, reinterpret_cast<const uint8_t*>(in.data()), in.size());
        EXPECT_EQ(out, expected);
    }
}

// A small check of XML well-formedness: tags balance, attributes are
// quoted and unique, and text holds no bare & or <, nor characters XML forbids.
std::string CheckXml(const std::string& xml)
{
    // Names of the elements not closed yet, innermost last. The function returns an empty string
    // when it finds no fault, otherwise a message about the first one, with positions counted from
    // the start of the string it was given.
    std::vector<std::string> open;
    size_t i = 0;
    if (xml.compare(0, 5, "<?xml") == 0) {
        i = xml.find("?>") + 2;
    }
    while (i < xml.size()) {
        // Goes through unsigned char because plain char may be signed: a UTF-8 byte such as 0xC3
        // would then be negative and count as a control character.
        const unsigned char c = static_cast<unsigned char>(xml[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return "control character at " + std::to_string(i);
        }
        if (c == '&') {
            // Without a semicolon end is npos and the substring runs to the end of the text. That
            // matches none of the five entities, so the function returns before end is used to
            // move on. Numeric references are refused as well.
            const size_t end = xml.find(';', i);
            const std::string entity = xml.substr(i, end - i + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" && entity != "&apos;") {
                return "bad entity at " + std::to_string(i);
            }
            i = end + 1;
            continue;
        }
        // Stricter than XML, which lets this character stand alone in most text; AppendEscaped
        // writes it as an entity.
        if (c == '>') {
            return "bare > at " + std::to_string(i);
        }
        if (c != '<') {
            ++i;
            continue;
        }
        if (xml.compare(i, 4, "<!--") == 0) {
            // The search starts after the four opening characters, so their dashes cannot double
            // as the closing ones. XML also forbids a double dash inside a comment.
            const size_t end = xml.find("-->", i + 4);
            if (end == std::string::npos || xml.substr(i + 4, end - i - 4).find("--") != std::string::npos) {
                return "bad comment at " + std::to_string(i);
            }
            i = end + 3;
            continue;
        }
        // The less-than sign may be the last character: indexing a const string at size() yields a
        // NUL, so the name comes out empty and the tag is reported as bad.
        const bool closing = xml[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        size_t nameEnd = j;
        while (nameEnd < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[nameEnd])) || xml[nameEnd] == ':' || xml[nameEnd] == '-')) {
            ++nameEnd;
        }
        const std::string name = xml.substr(j, nameEnd - j);
        if (name.empty()) {
            return "bad tag at " + std::to_string(i);
        }
        j = nameEnd;
        std::map<std::string, bool> seen;
        for (;;) {
            while (j < xml.size() && std::isspace(static_cast<unsigned char>(xml[j]))) {
                ++j;
            }
            if (j >= xml.size()) {
                return "unterminated tag " + name;
            }
            if (xml[j] == '>' || xml.compare(j, 2, "/>") == 0) {
                break;
            }
            const size_t eq = xml.find('=', j);
            const std::string attribute = xml.substr(j, eq - j);
            // A closing tag may carry no attributes. Looking up seen[attribute] inserts false the
            // first time, so it is true only when the name repeats within this tag.
            if (closing || eq == std::string::npos || xml[eq + 1] != '"' || seen[attribute]) {
                return "bad attribute " + attribute + " in " + name;
            }
            seen[attribute] = true;
            const size_t quote = xml.find('"', eq + 2);
            const std::string value = xml.substr(eq + 2, quote - eq - 2);
            if (value.find('<') != std::string::npos) {
                return "< in attribute " + attribute;
            }
            // The value gets the same checks for control characters and entities. It holds no
            // less-than sign by now and so cannot open a tag, which keeps the recursion one level
            // deep.
            const std::string inner = CheckXml(value);
            if (!inner.empty()) {
                return attribute + ": " + inner;
            }
            j = quote + 1;
        }
        // A self-closing element never goes on the stack, and its end is two characters long
        // instead of one.
        const bool empty = xml[j] == '/';
        if (closing) {
            // Only the innermost open element may be closed: with b opened inside a, closing a
            // first is a fault because b is on top.
            if (open.empty() || open.back() != name) {
                return "</" + name + "> closes nothing";
            }
            open.pop_back();
        } else if (!empty) {
            open.push_back(name);
        }
        i = j + (empty ? 2 : 1);
    }
    return open.empty() ? "" : "<" + open.back() + "> left open";
}

std::string Svg(const Picture& picture)
{
    std::string svg;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function returning a string.
    EXPECT_EQ(RenderPictureSvg(picture, SvgOptions{}, &svg), RenderStatus::Ok);
    return svg;
}

TEST(SvgRenderer, FrameInTheFilesUnits)
{
    // At 1200 units to the inch, 9000 x 12000 units are 7.5 x 10 inches.
    Picture picture = EmptyPicture(9000, 12000);
    const std::string svg = Svg(picture);
    EXPECT_NE(svg.find("width=\"7.5in\" height=\"10in\" viewBox=\"0 0 9000 12000\""), std::string::npos) << svg;
    // The printed size follows each axis's own resolution: 9000 / 1000 is 9 inches and 12000 / 600
    // is 20. The viewBox stays in the picture's units, so the coordinates inside it need no
    // scaling.
    picture.page.unitsPerInchX = 1000;
    picture.page.unitsPerInchY = 600;
    EXPECT_NE(Svg(picture).find("width=\"9in\" height=\"20in\" viewBox=\"0 0 9000 12000\""), std::string::npos);
    EXPECT_EQ(CheckXml(svg), "");
    std::string none;
    EXPECT_EQ(RenderPictureSvg(EmptyPicture(0, 10), SvgOptions{}, &none), RenderStatus::NoPage);
}

TEST(SvgRenderer, PathsWithTheirPensAndBrushes)
{
    Picture picture = EmptyPicture(1000, 1000);
    // Alpha 51 of 255 is the fill-opacity of 0.2 expected below.
    PicturePath path = Filled(Polygon({{10, 20}, {30.5f, 40}, {50, 60}}), PictureColor{255, 128, 0, 51});
    // Both subpaths have to end up in one d attribute. The ellipse starts at its right end, x 500
    // + 100, and its first handle lies 0.5523 x 50, about 27.61, further along y.
    path.subpaths.push_back(Ellipse(500, 500, 100, 50));
    path.subpaths.back().closed = false;
    path.fillRule = FILL_NON_ZERO;
    path.pen.visible = true;
    path.pen.color = PictureColor{1, 2, 3, 255};
    path.pen.width = 7.25f;
    path.pen.cap = CAP_ROUND;
    path.pen.join = JOIN_BEVEL;
    path.pen.dashes = {30, 10.5f};
    AddPath(&picture, path);
    // A pen of width 0 still has to show: 1200 units to the inch over 96 gives the 12.5 expected
    // below. The polygon is open, so its path data ends without a Z.
    AddPath(&picture, Stroked(Polygon({{0, 0}, {5, 5}}, false), PictureColor{}, 0));
    const std::string svg = Svg(picture);
    EXPECT_EQ(CheckXml(svg), "");
    EXPECT_NE(svg.find("d=\"M10 20 L30.5 40 L50 60 Z M600 500 C600 527.61 555.23 550 500 550 "), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"#ff8000\" fill-opacity=\"0.2\" fill-rule=\"nonzero\" stroke=\"#010203\" "
                       "stroke-width=\"7.25\" stroke-linecap=\"round\" stroke-linejoin=\"bevel\" "
                       "stroke-dasharray=\"30 10.5\""),
              std::string::npos)
        << svg;
    // A hairline: 1/96 inch.
    EXPECT_NE(svg.find("d=\"M0 0 L5 5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"12.5\""), std::string::npos)
        << svg;
}

TEST(SvgRenderer, GradientsAndPatterns)
{
    Picture picture = EmptyPicture(1000, 1000);
    PicturePath linear = Filled(Polygon({{0, 0}, {100, 0}, {100, 100}}), PictureColor{});
    linear.brush.kind = BRUSH_GRADIENT;
    linear.brush.gradientStart = {0, 0};
    linear.brush.gradientEnd = {100, 0};
    // Alpha 128 becomes 128 / 255 = 0.502, while the opaque stop is written without a
    // stop-opacity.
    linear.brush.stops = {{0, PictureColor{255, 0, 0, 255}}, {1, PictureColor{0, 0, 255, 128}}};
    AddPath(&picture, linear);
    PicturePath radial = linear;
    radial.brush.gradientKind = GRADIENT_RADIAL;
    // The start is the centre and its distance to the end the radius: from (0, 0) to (30, 40) is
    // 50.
    radial.brush.gradientEnd = {30, 40};
    AddPath(&picture, radial);
    PicturePath tiled = linear;
    tiled.brush.kind = BRUSH_PATTERN;
    // Two pixels by one, each 5 units wide, make a tile that repeats every 10 x 5 units.
    tiled.brush.tileWidth = 2;
    tiled.brush.tileHeight = 1;
    tiled.brush.tilePixelSize = 5;
    tiled.brush.tile = {PictureColor{0, 0, 0, 255}, PictureColor{255, 255, 255, 255}};
    AddPath(&picture, tiled);
    const std::string svg = Svg(picture);
    EXPECT_EQ(CheckXml(svg), "");
    EXPECT_NE(svg.find("<linearGradient id=\"g0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\">"
                       "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\" "
                       "stop-opacity=\"0.502\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("fill=\"url(#g0)\""), std::string::npos);
    EXPECT_NE(svg.find("<radialGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"50\">"),
              std::string::npos);
    // Gradients and patterns draw their numbers from one sequence, hence p2 after g0 and g1.
    EXPECT_NE(svg.find("<pattern id=\"p2\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"10\" height=\"5\">"
                       "<rect x=\"0\" y=\"0\" width=\"5\" height=\"5\" fill=\"#000000\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("fill=\"url(#p2)\""), std::string::npos);
}

TEST(SvgRenderer, BitmapsAsEmbeddedPng)
{
    Picture picture = EmptyPicture(1000, 1000);
    PictureBitmap bitmap = Checkers(3, 2);
    // The matrix scales pixels to page units: 3 x 2 pixels cover 30 x 40 units, and the negative
    // factor makes the rows run towards smaller y from 200.5.
    bitmap.matrix = PictureMatrix{10, 0, 0, -20, 100, 200.5f};
    AddBitmap(&picture, bitmap);
    const std::string svg = Svg(picture);
    EXPECT_EQ(CheckXml(svg), "");
    const std::string head = "<image x=\"0\" y=\"0\" width=\"3\" height=\"2\" preserveAspectRatio=\"none\" "
                             "transform=\"matrix(10 0 0 -20 100 200.5)\" xlink:href=\"data:image/png;base64,";
    const size_t at = svg.find(head);
    // Must end the test on failure, since at is used as an offset below.
    ASSERT_NE(at, std::string::npos) << svg;
    // The PNG signature and the IHDR chunk with the size and RGB colour type.
    std::string expected;
    const uint8_t start[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                             0, 0, 0, 3, 0, 0, 0, 2, 8, 2};
    // 24 bytes become exactly 32 base64 characters with no padding, so they can be compared as a
    // prefix of the longer data. They run from the signature through the height.
    AppendBase64(&expected, start, 24);
    EXPECT_EQ(svg.substr(at + head.size(), 32), expected);
}

TEST(SvgRenderer, TextWithItsFontAndPlace)
{
    Picture picture = EmptyPicture(1000, 1000);
    PictureText text;
    text.text = "Fish & <Chips> \"to go\"\x01";
    text.size = 120;
    // A quarter turn: the text's x axis points to smaller y, which is up the page in SVG.
    text.matrix = PictureMatrix{0, -1, 1, 0, 300, 400};
    // The name is written between apostrophes, so one inside it would end it early; the expected
    // output drops it, and the semicolon too.
    text.font = "Helve-WP'; x";
    text.bold = true;
    text.italic = true;
    text.align = TEXT_ALIGN_CENTER;
    text.color = PictureColor{0, 128, 0, 255};
    AddText(&picture, text);
    const std::string svg = Svg(picture);
    EXPECT_EQ(CheckXml(svg), "");
    EXPECT_NE(svg.find("<text x=\"0\" y=\"0\" transform=\"matrix(0 -1 1 0 300 400)\" "
                       "font-family=\"&apos;Helve-WP x&apos;, sans-serif\" font-size=\"120\" font-weight=\"bold\" "
                       "font-style=\"italic\" text-anchor=\"middle\" fill=\"#008000\" xml:space=\"preserve\">"
                       "Fish &amp; &lt;Chips&gt; &quot;to go&quot;</text>"),
              std::string::npos)
        << svg;
}

TEST(SvgRenderer, EverySampleIsWellFormed)
{
    for (const SamplePicture& sample : ComparisonPictures()) {
        EXPECT_EQ(CheckXml(Svg(sample.picture)), "") << sample.name;
    }
}

}  // namespace
