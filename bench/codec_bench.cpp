// codec_bench: how fast the row encoder and decoder, and save and load end
// to end, go over a range of row widths and image kinds.
//
//   codec_bench                times every case and prints MB/s
//   codec_bench --seconds S    times each measurement for at least S seconds
//                              (0.3 unless given)
//   codec_bench --check        round trips of every case on a few rows and no
//                              timing; exits 1 when one comes back different
//
// Every run first checks the round trips. MB/s counts the image's row bytes
// before coding (1 MB = 10^6 bytes) per second of the fastest run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/bench_timer.h"
#include "bench/memory_stream.h"
#include "bench/row_codec_runs.h"
#include "bench/save_load_runs.h"
#include "codec/row_encoder.h"
#include "context/result_codes.h"
#include "context/thread_context.h"

namespace {

constexpr int32_t WIDTHS[] = {16, 125, 1000, 10000, 65535};
constexpr int32_t END_TO_END_WIDTHS[] = {1000, 10000};
constexpr ImageKind KINDS[] = {ImageKind::Flat, ImageKind::Noise, ImageKind::Mixed};
constexpr size_t TIMED_BYTES = 4000000;  // image size per timed case
constexpr int32_t CHECKED_ROWS = 3;

int32_t RowsFor(int32_t rowBytes)
{
    size_t rows = TIMED_BYTES / static_cast<size_t>(rowBytes);
    return rows > 0 ? static_cast<int32_t>(rows) : 1;
}

bool CheckRowCodec(MemoryStream* stream, ImageKind kind, int32_t rowBytes)
{
    std::vector<uint8_t> rows = MakeRows(kind, rowBytes, CHECKED_ROWS, 1);
    RowCodecBuffers buffers = MakeRowCodecBuffers(rowBytes);
    std::vector<uint8_t> decoded;
    bool ok = EncodeRows(stream, &buffers, rows.data(), rowBytes, CHECKED_ROWS) &&
              DecodeRows(stream, &buffers, rowBytes, CHECKED_ROWS, &decoded) && decoded == rows;
    if (!ok) {
        std::fprintf(stderr, "row codec round trip failed: %s, %d bytes a row\n", KindName(kind), rowBytes);
    }
    return ok;
}

bool CheckSaveLoad(MemoryStream* stream, ImageKind kind, int32_t width, int32_t bitsPerPixel)
{
    int32_t rowBytes = bitsPerPixel == 8 ? width : (width + 1) / 2;
    HostImage image{width, CHECKED_ROWS, bitsPerPixel, rowBytes, MakeRows(kind, rowBytes, CHECKED_ROWS, 2)};
    std::vector<uint8_t> loaded;
    bool ok = SaveImage(stream, image) == RC_OK && LoadImage(image, &loaded) == RC_OK &&
              loaded == image.rows;
    if (!ok) {
        std::fprintf(stderr, "save and load round trip failed: %s, width %d, %d bits per pixel\n",
                     KindName(kind), width, bitsPerPixel);
    }
    return ok;
}

bool CheckAll(MemoryStream* stream)
{
    bool ok = true;
    for (ImageKind kind : KINDS) {
        for (int32_t width : WIDTHS) {
            ok &= CheckRowCodec(stream, kind, width);
            ok &= CheckSaveLoad(stream, kind, width, 8);
            ok &= CheckSaveLoad(stream, kind, width, 4);
        }
    }
    return ok;
}

double MegabytesPerSecond(size_t bytes, double seconds)
{
    return static_cast<double>(bytes) / seconds / 1e6;
}

void TimeRowCodec(MemoryStream* stream, double minSeconds)
{
    std::printf("Row codec: EncodeRow into a %u-byte output buffer, DecodeRow from a %u-byte read buffer\n",
                OUTPUT_BUFFER_SIZE, READ_BUFFER_SIZE);
    std::printf("%-6s %6s %7s %11s %12s %12s\n", "kind", "width", "rows", "coded/raw", "encode MB/s",
                "decode MB/s");
    for (ImageKind kind : KINDS) {
        for (int32_t width : WIDTHS) {
            int32_t rowCount = RowsFor(width);
            std::vector<uint8_t> rows = MakeRows(kind, width, rowCount, 3);
            RowCodecBuffers buffers = MakeRowCodecBuffers(width);
            stream->data.reserve(rows.size() * 2);
            double encode = FastestRun(minSeconds, [&] {
                EncodeRows(stream, &buffers, rows.data(), width, rowCount);
            });
            double decode = FastestRun(minSeconds, [&] {
                DecodeRows(stream, &buffers, width, rowCount, nullptr);
            });
            std::printf("%-6s %6d %7d %11.3f %12.1f %12.1f\n", KindName(kind), width, rowCount,
                        static_cast<double>(stream->data.size()) / static_cast<double>(rows.size()),
                        MegabytesPerSecond(rows.size(), encode), MegabytesPerSecond(rows.size(), decode));
        }
    }
}

void TimeSaveLoad(MemoryStream* stream, double minSeconds)
{
    std::printf("\nSave and load end to end (fltSave, fltLoad), 8 bits per pixel, in-memory file\n");
    std::printf("%-6s %6s %7s %12s %12s\n", "kind", "width", "rows", "save MB/s", "load MB/s");
    for (ImageKind kind : KINDS) {
        for (int32_t width : END_TO_END_WIDTHS) {
            int32_t rowCount = RowsFor(width);
            HostImage image{width, rowCount, 8, width, MakeRows(kind, width, rowCount, 4)};
            std::vector<uint8_t> loaded;
            double save = FastestRun(minSeconds, [&] { SaveImage(stream, image); });
            double load = FastestRun(minSeconds, [&] { LoadImage(image, &loaded); });
            std::printf("%-6s %6d %7d %12.1f %12.1f\n", KindName(kind), width, rowCount,
                        MegabytesPerSecond(image.rows.size(), save),
                        MegabytesPerSecond(image.rows.size(), load));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool checkOnly = false;
    double minSeconds = 0.3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            checkOnly = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            minSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--check] [--seconds S]\n", argv[0]);
            return 2;
        }
    }

    static MemoryStream stream;
    const ThreadContext snapshot = stream.Snapshot();
    ApplySettingsSnapshot(&snapshot);

    if (!CheckAll(&stream)) {
        return 1;
    }
    if (checkOnly) {
        std::printf("round trips passed\n");
        return 0;
    }
    TimeRowCodec(&stream, minSeconds);
    TimeSaveLoad(&stream, minSeconds);
    return 0;
}
