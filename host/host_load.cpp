// Load: describe the file first for its size and depth, which the module's
// load does not report, then have the module deliver its rows. StreamWpgFile
// hands each row to the host's sink as it comes; LoadWpgFile is a sink that
// keeps them all.
#include <cstring>
#include <new>
#include <stdexcept>

#include "filter/load_request.h"
#include "host/calling_convention.h"
#include "host/module_operations.h"
#include "host/row_packing.h"
#include "host/session_state.h"
#include "host/wpg_host.h"

namespace wpghost {

namespace {

// Bytes per read of the coded rows: large enough that reading costs few
// system calls, small enough to stay in the processor's cache.
constexpr uint32_t READ_BUFFER_SIZE = 65536;

struct StreamJob {
    const RowSink* sink;
    BitmapDescription bitmap;
    uint8_t colorTable[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE];  // blue, green, red, 0
    WpgPicture picture;
    bool begun;
    bool stoppedBySink;  // the load's result is the sink's own code
    int32_t rowsDelivered;
};

// The picture from what the module has installed by the first row (or by the
// end of a load without rows), handed to the sink.
int32_t Begin(StreamJob* job)
{
    job->begun = true;
    WpgPicture& picture = job->picture;
    picture.xResolution = job->bitmap.xResolution;
    picture.yResolution = job->bitmap.yResolution;
    picture.colorCount = job->bitmap.colorCount;
    for (int32_t i = 0; i < WPG_PALETTE_SIZE; ++i) {
        const uint8_t* entry = &job->colorTable[i * PALETTE_ENTRY_SIZE];
        picture.palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
    return job->sink->begin(job->sink->user, picture);
}

int32_t Deliver(StreamJob* job, const uint8_t* row, int32_t rowIndex)
{
    if (row == nullptr || rowIndex != job->rowsDelivered || rowIndex >= job->picture.height) {
        return HOST_RC_BAD_ROW;
    }
    int32_t result = job->begun ? RC_OK : Begin(job);
    if (result == RC_OK) {
        result = job->sink->row(job->sink->user, row, rowIndex);
    }
    if (result != RC_OK) {
        job->stoppedBySink = true;
        return result;
    }
    ++job->rowsDelivered;
    return RC_OK;
}

int32_t WPGHOST_STDCALL ReceiveRow(uintptr_t user, BitmapDescription* /*bitmap*/, uint8_t* row,
                                   int32_t /*flags*/, int32_t rowIndex, int32_t /*one*/,
                                   uintptr_t /*arg*/) noexcept
{
    StreamJob* job = reinterpret_cast<StreamJob*>(user);
    try {
        return Deliver(job, row, rowIndex);
    } catch (...) {
        // Nothing may unwind through the module.
        job->stoppedBySink = true;
        return HOST_RC_INTERNAL;
    }
}

std::string RowPlace(int32_t row, int32_t height)
{
    return "row " + std::to_string(row) + " of " + std::to_string(height);
}

// LoadWpgFile's sink: every row unpacked into one image.
struct ImageJob {
    Image image;
    bool tooLarge = false;
};

int32_t BeginImage(void* user, const WpgPicture& picture)
{
    ImageJob* job = static_cast<ImageJob*>(user);
    Image& image = job->image;
    image.width = picture.width;
    image.height = picture.height;
    image.kind = PixelKind::Indexed;
    image.fileDepth = picture.bitsPerPixel;
    image.xResolution = picture.xResolution;
    image.yResolution = picture.yResolution;
    image.palette.assign(picture.palette, picture.palette + (1 << picture.bitsPerPixel));
    try {
        image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    } catch (const std::length_error&) {
        job->tooLarge = true;
        return HOST_RC_TOO_LARGE;
    } catch (const std::bad_alloc&) {
        job->tooLarge = true;
        return HOST_RC_TOO_LARGE;
    }
    return RC_OK;
}

int32_t KeepRow(void* user, const uint8_t* row, int32_t rowIndex)
{
    Image& image = static_cast<ImageJob*>(user)->image;
    // By address, not by element: an image of width 0 has no element to name.
    uint8_t* indices = image.pixels.data() + static_cast<size_t>(rowIndex) * static_cast<size_t>(image.width);
    UnpackRow(row, image.width, image.fileDepth, indices);
    return RC_OK;
}

}  // namespace

HostStatus StreamWpgFile(HostSession* session, const std::string& path, const RowSink& sink)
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

    StreamJob job{};
    job.sink = &sink;
    job.bitmap.width = description.width;
    job.bitmap.height = description.height;
    job.bitmap.bitsPerPixel = depth;
    job.bitmap.palette = job.colorTable;
    job.bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
    job.picture.width = description.width;
    job.picture.height = description.height;
    job.picture.bitsPerPixel = depth;
    job.picture.rowBytes = rowBytes;

    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &job.bitmap;
    request.rowCallback = ReceiveRow;
    request.rowCallbackArg = 0;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&job);
    request.readBufferSize = READ_BUFFER_SIZE;
    SessionState& state = StateOf(session);
    request.settings = &state.settings;
    int32_t result = ModuleLoad(*session->module)(&request);
    if (job.stoppedBySink) {
        return Failed(result);
    }
    const int32_t height = description.height;
    if (result == RC_BAD_FORMAT) {
        // The header passed describe, so the rows are what is damaged.
        return Failed(result, "damaged WPG file: its row data ends early or cannot be read, at " +
                                  RowPlace(job.rowsDelivered, height));
    }
    if (result == RC_ROW_OVERRUN) {
        return Failed(result, "damaged WPG file: the coded data of " +
                                  RowPlace(job.rowsDelivered, height) + " runs past the row's end");
    }
    if (result == RC_OPEN_FAILED) {
        return Failed(result, "cannot open: " + SystemErrorText(state.files.lastError));
    }
    if (result != RC_OK) {
        return Failed(result);
    }
    if (job.rowsDelivered != height) {
        return Failed(HOST_RC_MISSING_ROWS);
    }
    if (!job.begun) {
        try {
            result = Begin(&job);
        } catch (...) {
            result = HOST_RC_INTERNAL;
        }
        if (result != RC_OK) {
            return Failed(result);
        }
    }
    return HostStatus{};
}

HostStatus LoadWpgFile(HostSession* session, const std::string& path, Image* image)
{
    ImageJob job;
    HostStatus status = StreamWpgFile(session, path, RowSink{&job, BeginImage, KeepRow});
    if (job.tooLarge) {
        return Failed(HOST_RC_TOO_LARGE, "image of " + std::to_string(job.image.width) + "x" +
                                             std::to_string(job.image.height) + " is too large for memory");
    }
    if (status.Ok()) {
        *image = std::move(job.image);
    }
    return status;
}

}  // namespace wpghost
