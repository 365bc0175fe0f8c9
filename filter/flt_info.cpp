// Describe: fills the host's file description from a WPG file the host
// opened. Reads no rows and no palette, and leaves the file open.
//
// A request or description that is null is RC_BAD_FORMAT, with nothing read;
// an image whose filled-out rows reach 2^31 bytes reports SIZE_TOO_LARGE as
// its size (docs/module.md lists every such edge of the three operations).
#include <cstring>

#include "context/file_functions.h"
#include "context/redirected_io.h"
#include "common/result_codes.h"
#include "filter/exports.h"
#include "filter/redirected_stream.h"
#include "codec/picture_header.h"

namespace {

// Rows filled out to multiples of 4 bytes, times the height; SIZE_TOO_LARGE
// when that does not fit 31 bits.
int32_t ImageSize(const PictureHeader& header)
{
    uint32_t bits = static_cast<uint32_t>(header.width) * static_cast<uint32_t>(header.bitsPerPixel);
    uint32_t stride = (bits + 31) / 32 * 4;  // exact: width and depth are at most 65535
    uint64_t size = static_cast<uint64_t>(stride) * static_cast<uint32_t>(header.height);
    return size <= INT32_MAX ? static_cast<int32_t>(size) : SIZE_TOO_LARGE;
}

int32_t Describe(DescribeRequest* request)
{
    if (request == nullptr) {
        return RC_BAD_FORMAT;
    }
    if (!ApplySettingsSnapshot(request->settings)) {
        return RC_BAD_FORMAT;  // no context to take the host's file functions
    }
    if (request->description == nullptr) {
        return RC_BAD_FORMAT;
    }
    RedirectedSeek(request->fileHandle, 0, SEEK_FROM_START);
    PictureHeader header;
    const ByteStream stream = RedirectedStream(request->fileHandle);
    if (ReadPictureHeader(&stream, &header, 0) != RC_OK) {
        return RC_BAD_FORMAT;
    }
    FileDescription* description = request->description;
    description->formatCode = FORMAT_CODE_WPG;
    description->width = header.width;
    description->height = header.height;
    description->bitsPerPixel = header.bitsPerPixel;
    description->sizeInBytes = ImageSize(header);
    std::memcpy(description->compressionName, COMPRESSION_NAME, sizeof COMPRESSION_NAME);
    description->xResolution = header.xResolution;
    description->yResolution = header.yResolution;
    return RC_OK;
}

}  // namespace

extern "C" int32_t STDCALL fltInfo(DescribeRequest* request) noexcept
{
    return Describe(request);
}
