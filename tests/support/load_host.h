// A test host for load: in-memory files, a bitmap description with a palette
// table, and a row callback that keeps every row it is handed.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/load_request.h"
#include "tests/support/filter_module.h"
#include "tests/support/memory_files.h"

struct DeliveredRow {
    uintptr_t user;
    BitmapDescription* bitmap;
    uint8_t* buffer;
    int32_t flags;
    int32_t index;
    int32_t one;
    uintptr_t arg;
    std::vector<uint8_t> bytes;  // the first keepBytes bytes of the buffer
};

class LoadHost {
public:
    MemoryFiles files;
    ThreadContext snapshot;
    BitmapDescription bitmap;
    uint8_t palette[256 * 4];
    LoadRequest request;
    std::vector<DeliveredRow> rows;
    size_t keepBytes = 0;  // how much of each row to keep
    // The row callback's result for a row; 1 unless set.
    std::function<int32_t(const DeliveredRow&)> answer;

    LoadHost()
    {
        snapshot = files.Snapshot();
        std::memset(&bitmap, 0, sizeof bitmap);
        bitmap.bitsPerPixel = 8;
        std::memset(palette, 0xCC, sizeof palette);
        bitmap.palette = palette;
        std::memset(&request, 0xEE, sizeof request);
        request.fileName = "image.wpg";
        request.bitmap = &bitmap;
        request.rowCallback = Callback;
        request.rowCallbackArg = 0xA5A5;
        request.rowCallbackUser = reinterpret_cast<uintptr_t>(this);
        request.readBufferSize = 4096;
        request.settings = &snapshot;
    }

    int32_t Load(const std::vector<uint8_t>& file)
    {
        files.files[request.fileName != nullptr ? request.fileName : ""] = file;
        return ModuleLoad(SharedFilterModule())(&request);
    }

    // The installed palette entry i as blue, green, red, reserved.
    std::vector<uint8_t> PaletteEntry(int i) const
    {
        return std::vector<uint8_t>(palette + 4 * i, palette + 4 * i + 4);
    }

    std::vector<int32_t> Flags() const
    {
        std::vector<int32_t> flags;
        for (const DeliveredRow& row : rows) flags.push_back(row.flags);
        return flags;
    }

private:
    static int32_t STDCALL Callback(uintptr_t user, BitmapDescription* bitmap, uint8_t* row,
                                    int32_t flags, int32_t index, int32_t one, uintptr_t arg)
    {
        auto* host = reinterpret_cast<LoadHost*>(user);
        DeliveredRow delivered = {user, bitmap, row, flags, index, one, arg,
                                  std::vector<uint8_t>(row, row + host->keepBytes)};
        host->rows.push_back(delivered);
        return host->answer ? host->answer(host->rows.back()) : 1;
    }
};
