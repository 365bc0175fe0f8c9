/*
 * Feeds hand-built BMP, JFIF and PNG heads to FindResolution and compares the dots per inch it
 * returns, 0 meaning that none was found. The writers AddPngResolution and SetBmpResolution are
 * tested by reading their output back. The PNG chunk is also compared byte by byte, since a round
 * trip would not show a mistake shared by writer and reader.
 */
#include "formats/image_resolution.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A PNG head: the signature and an IHDR chunk (its CRC not checked here).
Bytes PngHead()
{
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 13 bytes of IHDR data and 4 of CRC bring the head to 33 bytes.
    png.insert(png.end(), 13 + 4, 0);
    return png;
}

Bytes Jfif(uint8_t units, uint16_t x, uint16_t y)
{
    return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, units,
            static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
            static_cast<uint8_t>(y), 0, 0, 0xFF, 0xDA};
}

}  // namespace

TEST(ImageResolution, ReadFromEachFormat)
{
    struct Case { const char* what; Bytes file; int32_t x; int32_t y; };
    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    bmp[38] = 0x23;  // 11811 per metre: 300 dpi
    bmp[39] = 0x2E;
    bmp[42] = 0x13;  // 2835: 72 dpi
    bmp[43] = 0x0B;
    Bytes noBmp = bmp;
    // Only x is cleared: y still holds 2835, yet the case expects 0 for both.
    noBmp[38] = noBmp[39] = 0;
    // 118 per cm is 299.72 per inch, so the 300 expected below needs rounding to nearest.
    const Case cases[] = {
        {"bmp", bmp, 300, 72},
        {"bmp without", noBmp, 0, 0},
        {"jfif per inch", Jfif(1, 200, 100), 200, 100},
        {"jfif per cm", Jfif(2, 118, 118), 300, 300},
        {"jfif aspect only", Jfif(0, 1, 1), 0, 0},
        {"png without", PngHead(), 0, 0},
        {"other", {'G', 'I', 'F', '8', '9', 'a'}, 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        Resolution r = FindResolution(c.file);
        EXPECT_EQ(r.x, c.x) << c.what;
        EXPECT_EQ(r.y, c.y) << c.what;
    }
}

TEST(ImageResolution, WrittenResolutionsReadBack)
{
    for (int32_t dpi : {72, 96, 150, 300, 600, 1200}) {
        Bytes png = PngHead();
        // Unequal values for x and y would show the two being swapped.
        AddPngResolution(&png, Resolution{dpi, dpi / 2});
        Resolution r = FindResolution(png);
        EXPECT_EQ(r.x, dpi);
        EXPECT_EQ(r.y, dpi / 2);
        AddPngResolution(&png, Resolution{1, 1});  // one pHYs only
        EXPECT_EQ(FindResolution(png).x, dpi);

        Bytes bmp(54, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[14] = 40;
        SetBmpResolution(&bmp, Resolution{dpi, dpi});
        EXPECT_EQ(FindResolution(bmp).x, dpi);
    }
}

TEST(ImageResolution, PngChunkIsWellFormed)
{
    Bytes png = PngHead();
    AddPngResolution(&png, Resolution{96, 96});
    // Length 9, type, 3780 per metre twice, unit 1, then the CRC of type and data.
    const Bytes chunk = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1,
                         0x95, 0x2B, 0x0E, 0x1B};
    // The chunk must start at byte 33, directly after IHDR.
    EXPECT_EQ(Bytes(png.begin() + 33, png.end()), chunk);
}
