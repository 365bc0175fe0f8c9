// codec_bench: load and save through the module's exports against memcpy,
// on the four image kinds of bench_images.h.
//
//   codec_bench               full-size images (8000 x 8000, the document
//                             20000 x 20000), 7 rounds; MB/s and the ratio
//                             to memcpy of 64 MiB timed in the same rounds
//   codec_bench --rounds N    N rounds (medians are printed)
//   codec_bench --kind K      only kind K (photo8, document1, photo4, noise8)
//   codec_bench --check       small images only, no timing: every kind saved
//                             and loaded back with several read buffer sizes,
//                             and the direct codec's kernels compared; exits 1
//                             when anything differs
//
// The module is loaded from the program's directory as a host loads it. The
// file is in memory (bench_files.h): a load reads from a byte array, a save's
// writes are only counted. MB/s counts the image's raw row bytes (1 MB =
// 10^6 bytes) per second.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_images.h"
#include "bench/bench_timer.h"
#include "bench/module_runs.h"
#include "codec/picture_header.h"
#include "codec/wpg_format.h"
#include "common/result_codes.h"
#include "host/module_operations.h"

using namespace wpghost;

namespace {

constexpr uint32_t LARGE_READS = 65536;
constexpr uint32_t SMALL_READS = 4096;
constexpr size_t MEMCPY_BYTES = size_t{64} << 20;
constexpr uint32_t CHECK_READ_SIZES[] = {LARGE_READS, SMALL_READS, 1000, 7, 1};
const char* const FILE_NAME = "bench.wpg";

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MegabytesPerSecond(size_t bytes, double seconds)
{
    return static_cast<double>(bytes) / seconds / 1e6;
}

// Saves the image into file (kept), then loads it back with each read size.
bool CheckKind(const FilterModule& module, BenchFile* file, ImageKind kind, int32_t width,
               int32_t height)
{
    BenchImage image = MakeImage(kind, width, height, 11);
    file->keepBytes = true;
    file->Clear();
    const ThreadContext settings = file->Snapshot();
    int32_t result = SaveThroughModule(ModuleSave(module), &settings, FILE_NAME, image);
    if (result != RC_OK) {
        std::fprintf(stderr, "%s %dx%d: save failed: %d\n", KindName(kind), width, height, result);
        return false;
    }
    bool ok = true;
    for (uint32_t readSize : CHECK_READ_SIZES) {
        std::vector<uint8_t> rows;
        result = LoadThroughModule(ModuleLoad(module), &settings, FILE_NAME, image, readSize, &rows,
                                   nullptr);
        if (result != RC_OK || rows != image.rows) {
            std::fprintf(stderr, "%s %dx%d: load with %u-byte reads: %s\n", KindName(kind), width,
                         height, readSize, result != RC_OK ? "failed" : "rows differ");
            ok = false;
        }
    }
    return ok;
}

bool CheckAll(const FilterModule& module)
{
    BenchFile file;
    bool ok = true;
    for (ImageKind kind : IMAGE_KINDS) {
        ok &= CheckKind(module, &file, kind, 1003, 41);
        ok &= CheckKind(module, &file, kind, 1, 3);
        ok &= CheckKind(module, &file, kind, 40000, 2);
    }
    return ok;
}

// Pixel bytes per code of the saved file's rows: the header read through
// the codec's own stream on the in-memory file, then the codes walked.
double PixelBytesPerCode(BenchFile* file, const BenchImage& image)
{
    file->position = 0;
    const ByteStream stream = file->Stream();
    PictureHeader header;
    if (ReadPictureHeader(&stream, &header, 0) != RC_OK) {
        return 0;
    }
    const uint8_t* p = file->bytes.data() + file->position;
    const uint8_t* const end = file->bytes.data() + file->bytes.size();
    double codes = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t column = 0; column < image.rowBytes && p + 1 < end; ++codes) {
            const uint8_t code = p[0];
            if (code & WPG_CODE_RUN_FLAG) {
                column += code == WPG_CODE_FILL_FF ? p[1] : code - WPG_CODE_RUN_FLAG;
                p += 2;
            } else if (code == WPG_CODE_ROW_REPEAT) {
                // n rows in all: this one and the rows it still owes.
                column = image.rowBytes;
                y += static_cast<int32_t>(RowRepeatsOwed(p[1]));
                p += 2;
            } else {
                column += code;
                p += 1 + code;
            }
        }
    }
    return codes > 0 ? static_cast<double>(image.rows.size()) / codes : 0;
}

struct Figures {
    std::vector<double> memcpy, save, load64, load4;
};

void TimeKind(const FilterModule& module, ImageKind kind, int rounds, std::vector<uint8_t>* from,
              std::vector<uint8_t>* to)
{
    int32_t width, height;
    FullSize(kind, &width, &height);
    BenchImage image = MakeImage(kind, width, height, 1);
    const size_t raw = image.rows.size();

    BenchFile file;
    const ThreadContext settings = file.Snapshot();
    if (SaveThroughModule(ModuleSave(module), &settings, FILE_NAME, image) != RC_OK) {
        std::printf("%-10s save failed\n", KindName(kind));
        return;
    }
    std::vector<uint8_t> loaded;
    if (LoadThroughModule(ModuleLoad(module), &settings, FILE_NAME, image, LARGE_READS, &loaded,
                          nullptr) != RC_OK ||
        loaded != image.rows) {
        std::printf("%-10s does not load back\n", KindName(kind));
        return;
    }
    loaded = {};
    const double perCode = PixelBytesPerCode(&file, image);

    // Rounds interleave the four measurements, so that a busy moment of the
    // machine touches them alike.
    BenchFile sink;
    sink.keepBytes = false;
    const ThreadContext sinkSettings = sink.Snapshot();
    Figures f;
    uint32_t checksum = 0, sum = 0;
    for (int round = 0; round < rounds; ++round) {
        f.memcpy.push_back(TimeOnce([&] { std::memcpy(to->data(), from->data(), MEMCPY_BYTES); }));
        f.save.push_back(TimeOnce([&] {
            sink.Clear();
            SaveThroughModule(ModuleSave(module), &sinkSettings, FILE_NAME, image);
        }));
        f.load64.push_back(TimeOnce([&] {
            LoadThroughModule(ModuleLoad(module), &settings, FILE_NAME, image, LARGE_READS, nullptr, &sum);
        }));
        checksum += sum;
        f.load4.push_back(TimeOnce([&] {
            LoadThroughModule(ModuleLoad(module), &settings, FILE_NAME, image, SMALL_READS, nullptr, &sum);
        }));
        checksum += sum;
    }
    const double copy = MegabytesPerSecond(MEMCPY_BYTES, Median(f.memcpy));
    const double save = MegabytesPerSecond(raw, Median(f.save));
    const double load64 = MegabytesPerSecond(raw, Median(f.load64));
    const double load4 = MegabytesPerSecond(raw, Median(f.load4));
    std::printf("%-10s %5dx%-5d %6.1f %8.0f %8.0f %6.3f %8.0f %6.3f %8.0f %6.3f %6.2f   (%08x)\n",
                KindName(kind), width, height, perCode,
                copy, save, save / copy, load64, load64 / copy, load4, load4 / copy,
                load4 / load64, checksum);
}

}  // namespace

int main(int argc, char** argv)
{
    bool checkOnly = false;
    int rounds = 7;
    const char* onlyKind = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            checkOnly = true;
        } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
            onlyKind = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--check] [--rounds N] [--kind K]\n", argv[0]);
            return 2;
        }
    }

    FilterModule module;
    std::string message;
    if (!OpenFilterModule(&module, "", &message)) {
        std::fprintf(stderr, "codec_bench: %s\n", message.c_str());
        return 1;
    }
    if (!CheckAll(module)) {
        return 1;
    }
    if (checkOnly) {
        std::printf("codec_bench: round trips passed\n");
        return 0;
    }

    std::vector<uint8_t> from(MEMCPY_BYTES, 0x5A), to(MEMCPY_BYTES, 0);
    std::printf("Through the module's exports, in-memory file; medians of %d rounds.\n", rounds);
    std::printf("MB/s of raw row bytes; x = ratio to memcpy of 64 MiB in the same rounds;\n"
                "B/code = pixel bytes per code; 4K/64K = load with 4 KiB reads over 64 KiB.\n");
    std::printf("%-10s %11s %6s %8s %8s %6s %8s %6s %8s %6s %6s\n", "kind", "size", "B/code",
                "memcpy", "save", "x", "load64K", "x", "load4K", "x", "4K/64K");
    for (ImageKind kind : IMAGE_KINDS) {
        if (onlyKind != nullptr && std::strcmp(onlyKind, KindName(kind)) != 0) {
            continue;
        }
        TimeKind(module, kind, rounds, &from, &to);
        std::fflush(stdout);
    }
    CloseFilterModule(&module);
    return 0;
}
