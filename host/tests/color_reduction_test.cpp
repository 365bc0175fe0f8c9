#include "host/color_reduction.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/color_census.h"
#include "host/host_result.h"
#include "host/median_cut.h"

using namespace wpghost;

namespace {

Image RgbImage(int32_t width, int32_t height, Rgb (*color)(int32_t x, int32_t y))
{
    Image image;
    image.width = width;
    image.height = height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Rgb c = color(x, y);
            image.pixels.insert(image.pixels.end(), {c.red, c.green, c.blue});
        }
    }
    return image;
}

Rgb MappedColor(const IndexedImage& reduced, size_t i)
{
    return reduced.palette.at(reduced.indices.at(i));
}

// n distinct colours, spread over the cube.
Rgb Spread(int32_t x, int32_t y)
{
    int32_t n = y * 16 + x;
    return Rgb{static_cast<uint8_t>(n * 37), static_cast<uint8_t>(n * 91), static_cast<uint8_t>(n * 13)};
}

Rgb Gradient(int32_t x, int32_t y)
{
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>(128)};
}

int32_t Difference(Rgb a, Rgb b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

}  // namespace

// Up to 2^depth colours: the palette holds exactly the image's colours and
// every pixel keeps its own.
TEST(ColorReduction, KeepsColorsExactlyWhereTheDepthHoldsThem)
{
    struct Case { int32_t depth; int32_t width; int32_t height; };
    for (Case c : {Case{4, 16, 1}, Case{4, 5, 3}, Case{8, 16, 16}, Case{8, 7, 9}}) {
        Image image = RgbImage(c.width, c.height, Spread);
        IndexedImage reduced = ReduceColors(image, c.depth, false);
        EXPECT_TRUE(reduced.exact);
        EXPECT_EQ(reduced.palette.size(), static_cast<size_t>(c.width * c.height));
        for (size_t i = 0; i < reduced.indices.size(); ++i) {
            ASSERT_EQ(MappedColor(reduced, i), PixelColor(image, i)) << "pixel " << i;
        }
    }
}

TEST(ColorReduction, IndexedImagesAreReducedByTheirColors)
{
    Image image;
    image.width = 3;
    image.height = 1;
    image.kind = PixelKind::Indexed;
    image.palette.assign(256, Rgb{0, 0, 0});  // 256 entries, three in use
    image.palette[200] = Rgb{9, 8, 7};
    image.palette[17] = Rgb{255, 0, 0};
    image.pixels = {200, 17, 0};
    IndexedImage reduced = ReduceColors(image, 4, false);
    EXPECT_TRUE(reduced.exact);
    EXPECT_EQ(reduced.palette.size(), 3u);
    EXPECT_EQ(MappedColor(reduced, 0), (Rgb{9, 8, 7}));
    EXPECT_EQ(MappedColor(reduced, 1), (Rgb{255, 0, 0}));
}

TEST(ColorReduction, MedianCutStaysCloseToTheImage)
{
    Image image = RgbImage(64, 64, Gradient);  // 4096 colours
    for (int32_t depth : {4, 8}) {
        IndexedImage reduced = ReduceColors(image, depth, false);
        EXPECT_FALSE(reduced.exact);
        EXPECT_EQ(reduced.sourceColors, 4096);
        EXPECT_LE(reduced.palette.size(), size_t{1} << depth);
        // A 64 x 64 grid of colours 4 apart in two channels: 16 boxes of
        // about 64 x 64 leave at most about 32 + 32 to the nearest entry,
        // 256 boxes about 8 + 8.
        int32_t worst = 0;
        for (size_t i = 0; i < reduced.indices.size(); ++i) {
            worst = std::max(worst, Difference(MappedColor(reduced, i), PixelColor(image, i)));
        }
        EXPECT_LE(worst, depth == 4 ? 66 : 18) << "depth " << depth;
    }
}

TEST(ColorReduction, SeventeenColorsAtFourBitsMergeOnlyTheClosest)
{
    // 16 far-apart colours and a near twin of the first.
    Image image = RgbImage(17, 1, [](int32_t x, int32_t) {
        return x == 16 ? Rgb{2, 0, 0} : Spread(x, 0);
    });
    IndexedImage reduced = ReduceColors(image, 4, false);
    ASSERT_EQ(reduced.palette.size(), 16u);
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(MappedColor(reduced, i), PixelColor(image, i)) << "pixel " << i;
    }
    EXPECT_LE(Difference(MappedColor(reduced, 16), Rgb{2, 0, 0}), 2);
}

// Dithering keeps the local average colour: over 8 x 8 blocks of a
// gradient it strays less from the image than plain mapping does.
TEST(ColorReduction, DitheringKeepsTheLocalAverage)
{
    Image image = RgbImage(64, 64, Gradient);
    auto blockError = [&](const IndexedImage& reduced) {
        int64_t error = 0;
        for (int32_t by = 0; by < 64; by += 8) {
            for (int32_t bx = 0; bx < 64; bx += 8) {
                int32_t mapped[3] = {0, 0, 0}, source[3] = {0, 0, 0};
                for (int32_t y = by; y < by + 8; ++y) {
                    for (int32_t x = bx; x < bx + 8; ++x) {
                        size_t i = static_cast<size_t>(y * 64 + x);
                        Rgb m = MappedColor(reduced, i), s = PixelColor(image, i);
                        mapped[0] += m.red; mapped[1] += m.green; mapped[2] += m.blue;
                        source[0] += s.red; source[1] += s.green; source[2] += s.blue;
                    }
                }
                for (int32_t k = 0; k < 3; ++k) error += std::abs(mapped[k] - source[k]) / 64;
            }
        }
        return error;
    };
    IndexedImage plain = ReduceColors(image, 4, false);
    IndexedImage dithered = ReduceColors(image, 4, true);
    EXPECT_EQ(plain.palette, dithered.palette);
    EXPECT_LT(blockError(dithered) * 3, blockError(plain)) << blockError(dithered) << " " << blockError(plain);
}

TEST(ColorReduction, OneBit)
{
    // Black and white: exact, black first.
    Image bw = RgbImage(3, 1, [](int32_t x, int32_t) { return x == 1 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
    IndexedImage reduced = ReduceColors(bw, 1, false);
    EXPECT_TRUE(reduced.exact);
    EXPECT_EQ(reduced.palette, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(reduced.indices, (std::vector<uint8_t>{0, 1, 0}));

    // Two dark colours still keep their shapes: the lighter goes white.
    Image dark = RgbImage(2, 1, [](int32_t x, int32_t) { return x == 0 ? Rgb{0, 0, 90} : Rgb{40, 0, 0}; });
    EXPECT_EQ(ReduceColors(dark, 1, false).indices, (std::vector<uint8_t>{0, 1}));

    // More colours: luminance threshold at 128.
    Image greys = RgbImage(3, 1, [](int32_t x, int32_t) {
        uint8_t v[] = {127, 128, 10};
        return Rgb{v[x], v[x], v[x]};
    });
    IndexedImage threshold = ReduceColors(greys, 1, false);
    EXPECT_FALSE(threshold.exact);
    EXPECT_EQ(threshold.indices, (std::vector<uint8_t>{0, 1, 0}));

    // Dithered mid grey comes out about half white.
    // (Three colours, so that the two-colour rule stays out of it.)
    Image grey = RgbImage(32, 32, [](int32_t x, int32_t) {
        return x == 0 ? Rgb{0, 0, 0} : x == 1 ? Rgb{255, 255, 255} : Rgb{128, 128, 128};
    });
    IndexedImage dithered = ReduceColors(grey, 1, true);
    int32_t white = 0;
    for (uint8_t index : dithered.indices) white += index;
    EXPECT_NEAR(white, 32 + 30 * 32 / 2, 40);
}

TEST(ColorReduction, EmptyImageGetsOnePaletteEntry)
{
    Image empty;
    IndexedImage reduced = ReduceColors(empty, 8, false);
    EXPECT_EQ(reduced.palette.size(), 1u);
    EXPECT_TRUE(reduced.indices.empty());
}

// On several threads the plan and the mapping are those of one thread.
TEST(ColorReduction, ThreadsChangeNothing)
{
    Image noisy = RgbImage(301, 97, [](int32_t x, int32_t y) {
        uint32_t n = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
        return Rgb{static_cast<uint8_t>(n >> 3), static_cast<uint8_t>(n >> 11), static_cast<uint8_t>(x + y)};
    });
    struct Case { int32_t depth; bool dither; bool grey; int32_t colors; };
    for (Case c : {Case{8, false, false, 0}, Case{4, true, false, 0}, Case{8, false, true, 0}, Case{4, false, false, 5},
                   Case{1, true, false, 0}}) {
        ReductionOptions options;
        options.depth = c.depth;
        options.dither = c.dither;
        options.grey = c.grey;
        options.colors = c.colors;
        IndexedImage one = ReduceColors(noisy, options);
        options.threads = 4;
        IndexedImage four = ReduceColors(noisy, options);
        EXPECT_EQ(four.palette, one.palette) << c.depth << c.dither << c.grey;
        EXPECT_EQ(four.indices, one.indices) << c.depth << c.dither << c.grey;
        EXPECT_EQ(four.sourceColors, one.sourceColors);
    }
}

// The smallest depth that holds an image's colours: black and white only at
// 1 bit, up to 16 colours at 4, else 8; an indexed image by the entries its
// pixels use.
TEST(ColorCensus, SmallestExactDepth)
{
    struct Case { int32_t width; Rgb (*color)(int32_t, int32_t); bool grey; int32_t depth; };
    const Case cases[] = {
        {4, [](int32_t x, int32_t) { return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }, false, 1},
        {4, [](int32_t x, int32_t) { return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 1}; }, false, 4},
        {16, Spread, false, 4},
        {17, Spread, false, 8},
        {300, Spread, false, 8},
        // As greys, pure red and pure green are two levels, not black and white.
        {2, [](int32_t x, int32_t) { return x ? Rgb{255, 0, 0} : Rgb{0, 255, 0}; }, true, 4},
    };
    for (const Case& c : cases) {
        Image image = RgbImage(c.width, 1, c.color);
        int32_t depth = 0;
        ASSERT_EQ(SmallestExactDepth(ImageRowSource(image), c.grey, &depth), RC_OK);
        EXPECT_EQ(depth, c.depth) << c.width;
    }
    // Palette entries no pixel uses do not count.
    Image indexed;
    indexed.width = 2;
    indexed.height = 1;
    indexed.kind = PixelKind::Indexed;
    indexed.pixels = {0, 3};
    indexed.palette = {Rgb{0, 0, 0}, Rgb{9, 9, 9}, Rgb{7, 7, 7}, Rgb{255, 255, 255}};
    int32_t depth = 0;
    ASSERT_EQ(SmallestExactDepth(ImageRowSource(indexed), false, &depth), RC_OK);
    EXPECT_EQ(depth, 1);
}
