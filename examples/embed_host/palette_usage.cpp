// palette_usage FILE.wpg...: for each file, its size and depth and how many
// of its palette's colours its pixels use, the most used first. The rows are
// streamed from the filter module one at a time, so a file of any height
// takes memory in proportion to its width only.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/row_packing.h"
#include "host/wpg_host.h"

#ifndef WPGHOST_MODULE_DIR
#define WPGHOST_MODULE_DIR ""  // the program's own directory
#endif

namespace {

struct Usage {
    wpghost::WpgPicture picture;
    std::vector<uint8_t> indices;  // one row's
    uint64_t counts[wpghost::WPG_PALETTE_SIZE] = {};
};

int32_t Begin(void* user, const wpghost::WpgPicture& picture)
{
    Usage* usage = static_cast<Usage*>(user);
    usage->picture = picture;
    usage->indices.resize(static_cast<size_t>(picture.width));
    return RC_OK;
}

int32_t Row(void* user, const uint8_t* row, int32_t /*rowIndex*/)
{
    Usage* usage = static_cast<Usage*>(user);
    wpghost::UnpackRow(row, usage->picture.width, usage->picture.bitsPerPixel, usage->indices.data());
    for (uint8_t index : usage->indices) {
        ++usage->counts[index];
    }
    return RC_OK;
}

void Report(const char* path, const Usage& usage)
{
    const wpghost::WpgPicture& p = usage.picture;
    std::vector<int> used;
    for (int i = 0; i < wpghost::WPG_PALETTE_SIZE; ++i) {
        if (usage.counts[i] > 0) {
            used.push_back(i);
        }
    }
    std::stable_sort(used.begin(), used.end(),
                     [&](int a, int b) { return usage.counts[a] > usage.counts[b]; });
    std::printf("%s: %dx%d, %d-bit, %zu colours used", path, p.width, p.height, p.bitsPerPixel, used.size());
    if (!used.empty()) {
        const wpghost::Rgb& c = p.palette[used[0]];
        std::printf(", most #%02x%02x%02x (%llu pixels)", c.red, c.green, c.blue,
                    static_cast<unsigned long long>(usage.counts[used[0]]));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    wpghost::FilterModule module;
    std::string message;
    if (!wpghost::OpenFilterModule(&module, WPGHOST_MODULE_DIR, &message)) {
        std::fprintf(stderr, "palette_usage: %s\n", message.c_str());
        return 1;
    }
    int status = 0;
    {
        wpghost::HostSession session(&module);
        for (int i = 1; i < argc; ++i) {
            Usage usage;
            wpghost::HostStatus result =
                wpghost::StreamWpgFile(&session, argv[i], wpghost::RowSink{&usage, Begin, Row});
            if (!result.Ok()) {
                std::fprintf(stderr, "palette_usage: %s: %s\n", argv[i], result.message.c_str());
                status = 1;
                continue;
            }
            Report(argv[i], usage);
        }
    }  // the session ends before the module is closed
    wpghost::CloseFilterModule(&module);
    return status;
}
