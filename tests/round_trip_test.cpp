// Images saved through the module, then described and loaded back through it.
#include <gtest/gtest.h>

#include <random>

#include "common/result_codes.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

// Builds images in memory, saves them through SaveHost, then describes and loads the resulting
// bytes and compares them with the source. MakeImage supplies rows and palette, Save turns them
// into file bytes, and RoundTrip checks the described figures before loading into the fixture's
// load_ host, where the tests then read rows and palette. Images of 8 and 4 bits must match byte
// for byte, while 1-bit images may come back complemented as long as each pixel keeps its colour.
struct Image {
    int32_t width, height, bitsPerPixel;
    std::vector<std::vector<uint8_t>> rows;  // packed, top row first
    std::vector<uint8_t> palette;            // blue, green, red, reserved entries
    int32_t colorCount;
};

// Rows with long runs, distinct stretches and noise, at the given depth.
Image MakeImage(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t colorCount,
                uint32_t variant)
{
    // The seed fixes the whole sequence, so the same arguments give the same image and a failure
    // can be repeated.
    std::mt19937 random(variant);
    Image image{width, height, bitsPerPixel, {}, std::vector<uint8_t>(256 * 4, 0), colorCount};
    // Rows are rounded up to whole bytes and no further: 1001 pixels of 1 bit take 126 bytes, 77
    // pixels of 4 bits take 39. Spare bits at the end are filled and compared like the rest.
    int32_t rowBytes = bitsPerPixel == 1 ? (width + 7) / 8 : bitsPerPixel == 4 ? (width + 1) / 2 : width;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (int32_t x = 0; x < rowBytes; ++x) {
            switch (y % 4) {
            case 0: row[x] = static_cast<uint8_t>(y); break;                  // one long run
            case 1: row[x] = static_cast<uint8_t>(x + y); break;               // nothing repeats
            // About one byte in three is noise; the others follow x / 130, which in a 301-byte row
            // is 0, then 1 from byte 130 and 2 from byte 260.
            case 2: row[x] = static_cast<uint8_t>(random() % 3 == 0 ? random() : x / 130); break;
            default: row[x] = static_cast<uint8_t>(random()); break;          // noise
            }
        }
        image.rows.push_back(row);
    }
    // All 256 entries are filled whatever colorCount is; the fourth byte keeps its initial 0,
    // which the palette check expects.
    for (int32_t i = 0; i < 256; ++i) {
        image.palette[4 * i] = static_cast<uint8_t>(random());
        image.palette[4 * i + 1] = static_cast<uint8_t>(random());
        image.palette[4 * i + 2] = static_cast<uint8_t>(random());
    }
    return image;
}

std::vector<uint8_t> Save(const Image& image)
{
    SaveHost host(image.width, image.height, image.bitsPerPixel);
    host.prepared.colorCount = image.colorCount;
    std::memcpy(host.paletteBlock + 8, image.palette.data(), 1024);
    // Stored bottom row first, as many hosts keep their bitmaps.
    host.bitmap.rowOrder = 4;
    host.rows.assign(image.rows.rbegin(), image.rows.rend());
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(host.Save(), RC_OK);
    return host.File();
}

class RoundTripTest : public ::testing::Test {
protected:
    // Saves, describes and loads the image; the loaded rows and palette.
    void RoundTrip(const Image& image)
    {
        std::vector<uint8_t> file = Save(image);

        MemoryFiles files;
        files.files["f"] = file;
        ThreadContext snapshot = files.Snapshot();
        FileDescription description{};
        DescribeRequest describe{};
        describe.fileHandle = files.Open("f");
        describe.description = &description;
        describe.settings = &snapshot;
        ASSERT_EQ(ModuleInfo(SharedFilterModule())(&describe), RC_OK);
        EXPECT_EQ(description.width, image.width);
        EXPECT_EQ(description.height, image.height);
        EXPECT_EQ(description.bitsPerPixel, image.bitsPerPixel);
        // The two resolutions differ, so swapped axes would show.
        EXPECT_EQ(description.xResolution, 300);
        EXPECT_EQ(description.yResolution, 150);

        // One load_ host serves several images within a test, so the rows of the image before must
        // not count towards this one.
        load_.rows.clear();
        load_.keepBytes = image.rows.empty() ? 0 : image.rows[0].size();
        load_.bitmap.width = image.width;
        load_.bitmap.height = image.height;
        load_.request.readBufferSize = 1000;
        ASSERT_EQ(load_.Load(file), RC_OK);
        ASSERT_EQ(load_.rows.size(), image.rows.size());
        EXPECT_EQ(load_.bitmap.xResolution, 300);
    }

    LoadHost load_;
};

TEST_F(RoundTripTest, EightAndFourBitImagesComeBackUnchanged)
{
    // Odd widths, runs longer than 126, rows of more than 125 distinct bytes,
    // and more coded data than one output buffer holds.
    for (const Image& image : {MakeImage(301, 150, 8, 256, 1), MakeImage(77, 1000, 4, 16, 2),
                               MakeImage(1, 3, 4, 5, 3)}) {
        SCOPED_TRACE(image.width);
        RoundTrip(image);
        for (size_t y = 0; y < image.rows.size(); ++y) {
            ASSERT_EQ(load_.rows[y].bytes, image.rows[y]) << "row " << y;
        }
        // An 8-bit image comes back with 256 colours, a 4-bit one with the count it was saved
        // with, such as 5 for the 1 by 3 image.
        int32_t colors = image.bitsPerPixel == 8 ? 256 : image.colorCount;
        EXPECT_EQ(load_.bitmap.colorCount, colors);
        for (int32_t i = 0; i < colors; ++i) {
            std::vector<uint8_t> expected(image.palette.begin() + 4 * i, image.palette.begin() + 4 * i + 3);
            expected.push_back(0);
            EXPECT_EQ(load_.PaletteEntry(i), expected) << "entry " << i;
        }
    }
}

// The colour a 1-bit pixel shows: palette entries are blue, green, red, reserved.
uint32_t PixelColor(const std::vector<uint8_t>& row, int32_t x, const uint8_t* palette)
{
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
    int bit = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
    const uint8_t* entry = palette + 4 * bit;
    return static_cast<uint32_t>(entry[0] | entry[1] << 8 | entry[2] << 16);
}

TEST_F(RoundTripTest, OneBitImagesShowTheirColoursWhicheverEntryIsWhite)
{
    for (bool whiteFirst : {true, false}) {
        SCOPED_TRACE(whiteFirst ? "white first" : "black first");
        Image image = MakeImage(1001, 120, 1, 2, 4);
        uint8_t white[4] = {255, 255, 255, 0}, black[4] = {0, 0, 0, 0};
        std::memcpy(&image.palette[0], whiteFirst ? white : black, 4);
        std::memcpy(&image.palette[4], whiteFirst ? black : white, 4);
        RoundTrip(image);
        EXPECT_EQ(load_.bitmap.colorCount, 2);
        for (size_t y = 0; y < image.rows.size(); ++y) {
            std::vector<uint8_t> expected = image.rows[y];
            if (whiteFirst) {
                for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);  // saved complemented
            }
            ASSERT_EQ(load_.rows[y].bytes, expected) << "row " << y;
            // Equal bits alone would not prove equal colours, so each side is looked up in its own
            // palette. With white first, a white pixel is bit 0 in the source and bit 1 after
            // loading, and both must give white.
            for (int32_t x = 0; x < image.width; ++x) {
                ASSERT_EQ(PixelColor(load_.rows[y].bytes, x, load_.palette),
                          PixelColor(image.rows[y], x, image.palette.data()))
                    << "pixel " << x << " of row " << y;
            }
        }
    }
}

}  // namespace
