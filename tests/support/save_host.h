// A test host for save: an image already at the depth to save, callbacks
// that record what they are asked, and knobs for their results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "filter/save_request.h"
#include "tests/support/filter_module.h"
#include "tests/support/kit_probe.h"
#include "tests/support/memory_files.h"

struct GetRowCall {
    BitmapDescription* bitmap;
    BitmapDescription* prepared;
    uint8_t* rowBuffer;
    int32_t row;
    int32_t one;
    int32_t conversionValue;
    uintptr_t passThrough1, passThrough2;
    uint8_t* paletteBlock;
};

struct ReleaseCall {
    BitmapDescription* bitmap;
    BitmapDescription** prepared;
    int32_t* conversionValue;
    uint8_t** rowBuffer;
    uint8_t** paletteBlock;
    // What the addresses held when release ran (they are the save call's own
    // variables, gone once it returns).
    BitmapDescription* preparedThen;
    uint8_t* rowBufferThen;
    uint8_t* paletteBlockThen;
    int32_t conversionValueThen;
    int32_t openFilesThen;        // files still open when release ran
    int32_t liveBlocksThen;       // kit blocks alive when release ran
};

class SaveHost {
public:
    MemoryFiles files;
    ThreadContext snapshot;
    BitmapDescription bitmap;             // the host's image
    BitmapDescription prepared;           // what prepare hands out
    std::vector<std::vector<uint8_t>> rows;  // the host's rows, in stored order, packed
    uint8_t paletteBlock[8 + 256 * 4];
    std::vector<uint8_t> rowBuffer;
    SaveRequest request;

    // Knobs.
    int32_t prepareResult = 1;
    int32_t preparedConversionValue = 0;  // what prepare stores in the conversion value (0: leave)
    bool prepareHandsOut = true;          // whether prepare sets the three pointers
    std::function<int32_t(int32_t row)> getRowResult;  // 1 unless set

    // What happened.
    int32_t prepareCalls = 0;
    std::vector<uintptr_t> prepareArguments;
    std::vector<GetRowCall> getRowCalls;
    std::vector<ReleaseCall> releaseCalls;

    // An image of the given size and depth; rows all zero until set.
    SaveHost(int32_t width, int32_t height, int32_t bitsPerPixel)
    {
        snapshot = files.Snapshot();
        std::memset(&bitmap, 0, sizeof bitmap);
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bitsPerPixel = bitsPerPixel;
        bitmap.rowOrder = 1;
        bitmap.xResolution = 300;
        bitmap.yResolution = 150;
        prepared = bitmap;
        std::memset(paletteBlock, 0xEE, 8);
        std::memset(paletteBlock + 8, 0, sizeof paletteBlock - 8);
        int32_t rowBytes = RowBytes();
        rows.assign(height > 0 ? static_cast<size_t>(height) : 0,
                    std::vector<uint8_t>(rowBytes > 0 ? static_cast<size_t>(rowBytes) : 0));
        std::memset(&request, 0xEE, sizeof request);
        request.fileName = "out.wpg";
        request.bitmap = &bitmap;
        request.bitsPerPixel = bitsPerPixel;
        request.conversionValue = 0;
        request.passThrough1 = 0x1111;
        request.passThrough2 = 0x2222;
        request.prepare = Prepare;
        request.release = Release;
        request.getRow = GetRow;
        request.settings = &snapshot;
        host = this;
    }

    int32_t RowBytes() const
    {
        switch (prepared.bitsPerPixel) {
        case 1: return (prepared.width + 7) / 8;
        case 4: return (prepared.width + 1) / 2;
        default: return prepared.width;
        }
    }

    // Palette entry i as red, green, blue (stored blue, green, red, reserved).
    void SetColor(int i, uint8_t red, uint8_t green, uint8_t blue)
    {
        uint8_t* entry = paletteBlock + 8 + 4 * i;
        entry[0] = blue;
        entry[1] = green;
        entry[2] = red;
        entry[3] = 0x99;  // never read
    }

    int32_t Save() { return ModuleSave(SharedFilterModule())(&request); }

    const std::vector<uint8_t>& File() { return files.files[request.fileName]; }

private:
    static inline SaveHost* host = nullptr;  // the callbacks' host (one at a time)

    static int32_t STDCALL Prepare(BitmapDescription* bitmap, BitmapDescription** preparedBitmap,
                                   int32_t bitsPerPixel, int32_t* conversionValue,
                                   uint8_t** preparedRowBuffer, int32_t one, uintptr_t pass1,
                                   uintptr_t pass2, uint8_t** paletteBlock)
    {
        ++host->prepareCalls;
        host->prepareArguments = {reinterpret_cast<uintptr_t>(bitmap), static_cast<uintptr_t>(bitsPerPixel),
                                  static_cast<uintptr_t>(*conversionValue), static_cast<uintptr_t>(one),
                                  pass1, pass2};
        if (host->prepareHandsOut) {
            *preparedBitmap = &host->prepared;
            host->rowBuffer.assign(static_cast<size_t>(std::max(host->RowBytes(), 0)) + 1, 0);
            *preparedRowBuffer = host->rowBuffer.data();
            *paletteBlock = host->paletteBlock;
        }
        if (host->preparedConversionValue != 0) *conversionValue = host->preparedConversionValue;
        return host->prepareResult;
    }

    static int32_t STDCALL GetRow(BitmapDescription* bitmap, BitmapDescription* prepared,
                                  uint8_t* rowBuffer, int32_t row, int32_t one,
                                  int32_t conversionValue, uintptr_t pass1, uintptr_t pass2,
                                  uint8_t* paletteBlock)
    {
        host->getRowCalls.push_back(
            {bitmap, prepared, rowBuffer, row, one, conversionValue, pass1, pass2, paletteBlock});
        if (row >= 0 && static_cast<size_t>(row) < host->rows.size()) {
            const std::vector<uint8_t>& source = host->rows[static_cast<size_t>(row)];
            if (!source.empty()) std::memcpy(rowBuffer, source.data(), source.size());
        }
        return host->getRowResult ? host->getRowResult(row) : 1;
    }

    static int32_t STDCALL Release(BitmapDescription* bitmap, BitmapDescription** prepared,
                                   int32_t* conversionValue, uint8_t** rowBuffer,
                                   uint8_t** paletteBlock)
    {
        host->releaseCalls.push_back({bitmap, prepared, conversionValue, rowBuffer, paletteBlock,
                                      *prepared, *rowBuffer, *paletteBlock, *conversionValue,
                                      host->files.OpenHandles(), LiveBlocks()});
        return 0;
    }
};
