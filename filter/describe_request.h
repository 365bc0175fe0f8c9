// The host's records for describe (fltInfo). Bytes not named here are the
// host's: the module neither reads nor writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"
#include "context/thread_context.h"

constexpr int32_t FORMAT_CODE_WPG = 54;
constexpr char COMPRESSION_NAME[] = "Run Length";  // 10 characters and the zero

// sizeInBytes for an image whose filled-out rows come to 2^31 bytes or more.
// No real size has this value: real sizes are multiples of 4.
constexpr int32_t SIZE_TOO_LARGE = INT32_MAX;

struct FileDescription {
    uint8_t reserved0[4];
    int32_t formatCode;      // FORMAT_CODE_WPG
    uint8_t reserved8[16];
    int32_t width;           // 0 to 65535
    int32_t height;          // 0 to 65535
    int32_t bitsPerPixel;    // whatever the file says
    uint8_t reserved36[4];
    int32_t sizeInBytes;     // rows filled out to multiples of 4 bytes, times the height
    char compressionName[36];  // "Run Length", zero-terminated (11 bytes written)
    int32_t xResolution;     // dots per inch, 0 to 65535
    int32_t yResolution;
};

static_assert(offsetof(FileDescription, formatCode) == 4);
static_assert(offsetof(FileDescription, width) == 24);
static_assert(offsetof(FileDescription, height) == 28);
static_assert(offsetof(FileDescription, bitsPerPixel) == 32);
static_assert(offsetof(FileDescription, sizeInBytes) == 40);
static_assert(offsetof(FileDescription, compressionName) == 44);
static_assert(offsetof(FileDescription, xResolution) == 80);
static_assert(offsetof(FileDescription, yResolution) == 84);
static_assert(sizeof(FileDescription) == 88);
static_assert(sizeof(COMPRESSION_NAME) == 11);

struct DescribeRequest {
    uint8_t reserved0[4];
    int32_t fileHandle;            // opened by the host; read and sought, never closed here
    FileDescription* description;  // the record to fill
    uint8_t reserved12[48];
    const ThreadContext* settings; // the host's settings snapshot, or null
};

static_assert(offsetof(DescribeRequest, fileHandle) == 4);
static_assert(offsetof(DescribeRequest, description) == 8);
static_assert(offsetof(DescribeRequest, settings) == 60);
static_assert(sizeof(DescribeRequest) == 64);
