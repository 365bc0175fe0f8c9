// render_sample_dump DIR: writes every sample picture (render/tests/
// sample_pictures.h, and one of text) as SVG, and as raster at 96 dpi, at 150
// dpi and at an odd width x height (as PPM: the raster's bytes as they
// are), into DIR, for the test that compares the Windows build's files with
// the Linux build's without any real file at hand.
#include <cstdio>
#include <string>

#include "render/raster_renderer.h"
#include "render/svg_renderer.h"
#include "render/tests/sample_pictures.h"

using namespace wpghost;

namespace {

bool Write(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_sample_dump DIR\n");
        return 2;
    }
    std::vector<SamplePicture> samples = ComparisonPictures();
    Picture text = EmptyPicture(2400, 1200);
    const char* lines[] = {"The quick brown fox", "JUMPS OVER 0123456789", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"};
    for (int i = 0; i < 3; ++i) {
        PictureText t;
        t.text = lines[i];
        t.size = 180;
        t.matrix = PictureMatrix{0.96f, -0.28f, 0.28f, 0.96f, 150, 400.0f + 300 * i};
        t.bold = i == 1;
        t.italic = i == 2;
        t.align = static_cast<PictureTextAlign>(i);
        t.color = PictureColor{static_cast<uint8_t>(80 * i), 0, 100, 255};
        AddText(&text, t);
    }
    samples.push_back({"text", text});
    const RasterSize sizes[] = {{}, {150, 0, 0}, {0, 333, 211}};
    for (size_t k = 0; k < samples.size(); ++k) {
        const std::string stem = std::string(argv[1]) + "/sample-" + std::to_string(k);
        std::string svg;
        if (RenderPictureSvg(samples[k].picture, SvgOptions{}, &svg) != RenderStatus::Ok || !Write(stem + ".svg", svg)) {
            std::fprintf(stderr, "render_sample_dump: cannot write %s.svg\n", stem.c_str());
            return 1;
        }
        for (size_t s = 0; s < 3; ++s) {
            Image image;
            if (RenderPictureRaster(samples[k].picture, sizes[s], &image) != RenderStatus::Ok) {
                std::fprintf(stderr, "render_sample_dump: cannot render %s\n", samples[k].name.c_str());
                return 1;
            }
            const std::string ppm = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                                    "\n255\n" + std::string(image.pixels.begin(), image.pixels.end());
            if (!Write(stem + "-" + std::to_string(s) + ".ppm", ppm)) {
                std::fprintf(stderr, "render_sample_dump: cannot write %s\n", stem.c_str());
                return 1;
            }
        }
    }
    return 0;
}
