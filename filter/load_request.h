// The host's record for load (fltLoad), and its row callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"
#include "context/thread_context.h"
#include "filter/bitmap_description.h"

// Row flags: every row has ROW_FLAGS_ALWAYS; the first and the last row of
// the host's bitmap (by its height) add their flag.
constexpr int32_t ROW_FLAGS_ALWAYS = 3;
constexpr int32_t ROW_FLAG_FIRST = 4;
constexpr int32_t ROW_FLAG_LAST = 8;

// Called once per row with the row as the file stores it; 1 goes on, any
// other result stops the load, which returns it.
extern "C" typedef int32_t(STDCALL* RowCallback)(uintptr_t user, BitmapDescription* bitmap,
                                                 uint8_t* row, int32_t flags, int32_t rowIndex,
                                                 int32_t one, uintptr_t arg);

struct LoadRequest {
    const char* fileName;          // passed unchanged to the open function
    BitmapDescription* bitmap;     // filled, and handed to the row callback
    uint8_t reserved8[4];
    RowCallback rowCallback;
    uintptr_t rowCallbackArg;      // the row callback's last argument
    uint8_t reserved20[32];
    uint32_t readBufferSize;       // bytes per read of the coded rows
    uint8_t reserved56[32];
    uintptr_t rowCallbackUser;     // the row callback's first argument
    uint8_t reserved92[1660];
    const ThreadContext* settings; // the host's settings snapshot, or null
};

static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == 4);
static_assert(offsetof(LoadRequest, rowCallback) == 12);
static_assert(offsetof(LoadRequest, rowCallbackArg) == 16);
static_assert(offsetof(LoadRequest, readBufferSize) == 52);
static_assert(offsetof(LoadRequest, rowCallbackUser) == 88);
static_assert(offsetof(LoadRequest, settings) == 1752);
static_assert(sizeof(LoadRequest) == 1756);
