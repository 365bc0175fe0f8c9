// Load: describe the file first for its size and depth, then have the module
// deliver its rows, which the row callback unpacks into the image.
#include <cstring>
#include <new>
#include <stdexcept>

#include "filter/load_request.h"
#include "host/row_packing.h"
#include "host/wpg_host.h"

namespace {

constexpr uint32_t READ_BUFFER_SIZE = 32768;

struct LoadJob {
    Image* image;
    int32_t rowsReceived;
};

extern "C" int32_t STDCALL ReceiveRow(uintptr_t user, BitmapDescription* bitmap, uint8_t* row,
                                      int32_t /*flags*/, int32_t rowIndex, int32_t /*one*/,
                                      uintptr_t /*arg*/) noexcept
{
    LoadJob* job = reinterpret_cast<LoadJob*>(user);
    Image* image = job->image;
    if (bitmap == nullptr || row == nullptr || rowIndex < 0 || rowIndex >= image->height) {
        return HOST_RC_BAD_ROW;
    }
    uint8_t* indices = &image->pixels[static_cast<size_t>(rowIndex) * static_cast<size_t>(image->width)];
    UnpackRow(row, image->width, image->fileDepth, indices);
    ++job->rowsReceived;
    return RC_OK;
}

}  // namespace

HostStatus LoadWpgFile(HostSession* session, const std::string& path, Image* image)
{
    WpgDescription description;
    HostStatus status = DescribeWpgFile(session, path, &description);
    if (!status.Ok()) {
        return status;
    }
    int32_t depth = description.bitsPerPixel;
    int32_t rowBytes = PackedRowBytes(description.width, depth);
    if (rowBytes < 0) {
        return Failed(HOST_RC_FILE_DEPTH, "the WPG bitmap has " + std::to_string(depth) +
                                              " bits per pixel; only 1, 4 and 8 can be read");
    }

    Image loaded;
    loaded.width = description.width;
    loaded.height = description.height;
    loaded.kind = PixelKind::Indexed;
    loaded.fileDepth = depth;
    try {
        loaded.pixels.resize(static_cast<size_t>(loaded.width) * static_cast<size_t>(loaded.height));
    } catch (const std::length_error&) {
        return Failed(HOST_RC_TOO_LARGE, "image of " + std::to_string(loaded.width) + "x" +
                                             std::to_string(loaded.height) + " is too large for memory");
    } catch (const std::bad_alloc&) {
        return Failed(RC_NO_MEMORY, "out of memory for the " + std::to_string(loaded.width) + "x" +
                                        std::to_string(loaded.height) + " image");
    }

    uint8_t colorTable[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE] = {};
    BitmapDescription bitmap{};
    bitmap.width = description.width;
    bitmap.height = description.height;
    bitmap.bitsPerPixel = depth;
    bitmap.palette = colorTable;
    bitmap.rowOrder = ROW_ORDER_TOP_FIRST;

    LoadJob job{&loaded, 0};
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = ReceiveRow;
    request.rowCallbackArg = 0;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&job);
    request.readBufferSize = READ_BUFFER_SIZE;
    request.settings = &session->settings;
    int32_t result = session->module->load(&request);
    if (result == RC_BAD_FORMAT) {
        // The header passed describe, so the rows are what is damaged.
        return Failed(result, "damaged WPG file: its row data ends early or cannot be read");
    }
    if (result == RC_OPEN_FAILED) {
        return Failed(result, "cannot open: " + SystemErrorText(session->files.lastError));
    }
    if (result != RC_OK) {
        return Failed(result);
    }
    if (job.rowsReceived != loaded.height) {
        return Failed(HOST_RC_MISSING_ROWS);
    }

    loaded.xResolution = bitmap.xResolution;
    loaded.yResolution = bitmap.yResolution;
    loaded.palette.resize(size_t{1} << depth);
    for (size_t i = 0; i < loaded.palette.size(); ++i) {
        const uint8_t* entry = &colorTable[i * PALETTE_ENTRY_SIZE];  // blue, green, red
        loaded.palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
    *image = std::move(loaded);
    return HostStatus{};
}
