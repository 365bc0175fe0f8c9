// Our raster against rsvg-convert's rendering of our own SVG of the same
// picture: an independent rasterizer drawing the same geometry. They agree
// when at most 0.5 % of the pixels differ by more than PIXEL_TOLERANCE (16 of
// 255) in any channel and the inked pixels of the two overlap by at least
// 99 % (intersection over union). (Measured: at most 0.11 % and at least
// 99.6 %; the differences are anti-aliased edge pixels.) Skipped where rsvg-convert is absent (and
// under Windows, where it is never present).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/byte_input.h"
#include "formats/png_reader.h"
#include "render/raster_renderer.h"
#include "render/svg_renderer.h"
#include "render/tests/sample_pictures.h"

using namespace wpghost;

namespace {

constexpr int PIXEL_TOLERANCE = 16;     // of 255, in any channel
constexpr double MOST_DIFFERING = 0.005; // share of the pixels beyond it
constexpr double LEAST_OVERLAP = 0.99;   // of the inked pixels
constexpr int INK_THRESHOLD = 24;       // a pixel this far from white is ink

bool HaveRsvg()
{
#if defined(_WIN32)
    return false;
#else
    return std::system("rsvg-convert --version > /dev/null 2>&1") == 0;
#endif
}

bool ReadRgbPng(const std::string& path, int32_t* width, int32_t* height, std::vector<uint8_t>* rgb)
{
    ByteInput input;
    std::string message;
    if (!OpenByteInput(&input, path, &message)) {
        return false;
    }
    bool ok;
    {
        PngReader reader;
        ok = OpenPng(&reader, &input) && PngRowFormat(reader) == RowFormat::Rgb;
        if (ok) {
            *width = static_cast<int32_t>(reader.width);
            *height = static_cast<int32_t>(reader.height);
            rgb->assign(3 * static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
            for (int32_t y = 0; ok && y < *height; ++y) {
                ok = ReadPngRow(&reader, y, rgb->data() + 3 * static_cast<size_t>(y) * static_cast<size_t>(*width));
            }
        }
    }
    CloseByteInput(&input);
    return ok;
}

bool IsInk(const uint8_t* p)
{
    return 255 - p[0] > INK_THRESHOLD || 255 - p[1] > INK_THRESHOLD || 255 - p[2] > INK_THRESHOLD;
}

class RsvgComparison : public testing::TestWithParam<SamplePicture> {};

TEST_P(RsvgComparison, RasterMatchesRsvg)
{
    if (!HaveRsvg()) {
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin); nothing to compare with";
    }
    const Picture& picture = GetParam().picture;
    Image ours;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &ours), RenderStatus::Ok);
    std::string svg;
    ASSERT_EQ(RenderPictureSvg(picture, SvgOptions{}, &svg), RenderStatus::Ok);

    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("rsvg_comparison_" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
                               "_" + std::to_string(reinterpret_cast<uintptr_t>(&GetParam()))))
                                 .string();
    const std::string svgPath = stem + ".svg", pngPath = stem + ".png";
    std::ofstream(svgPath, std::ios::binary) << svg;
    const std::string command = "rsvg-convert -b white -w " + std::to_string(ours.width) + " -h " +
                                std::to_string(ours.height) + " -o '" + pngPath + "' '" + svgPath + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> theirs;
    ASSERT_TRUE(ReadRgbPng(pngPath, &width, &height, &theirs));
    std::remove(svgPath.c_str());
    std::remove(pngPath.c_str());
    ASSERT_EQ(width, ours.width);
    ASSERT_EQ(height, ours.height);

    size_t differing = 0, both = 0, either = 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* a = &ours.pixels[3 * i];
        const uint8_t* b = &theirs[3 * i];
        int worst = 0;
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(a[k] - b[k]));
        }
        differing += worst > PIXEL_TOLERANCE;
        both += IsInk(a) && IsInk(b);
        either += IsInk(a) || IsInk(b);
    }
    ASSERT_GT(either, 0u) << "nothing drawn";
    const double overlap = static_cast<double>(both) / static_cast<double>(either);
    const double share = static_cast<double>(differing) / static_cast<double>(pixels);
    std::printf("%s: %.2f %% of the pixels beyond %d, ink overlap %.4f\n", GetParam().name.c_str(), 100 * share,
                PIXEL_TOLERANCE, overlap);
    EXPECT_LE(share, MOST_DIFFERING) << differing << " of " << pixels << " pixels differ by more than "
                                     << PIXEL_TOLERANCE;
    EXPECT_GE(overlap, LEAST_OVERLAP) << "ink overlap " << overlap;
}

INSTANTIATE_TEST_SUITE_P(Samples, RsvgComparison, testing::ValuesIn(ComparisonPictures()),
                         [](const testing::TestParamInfo<SamplePicture>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             }
                             return name;
                         });

}  // namespace
