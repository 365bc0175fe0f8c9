/*
 * Runs a module load whose row callback only counts, and turns the outcome into a status with a
 * message. CheckWpgRows reads the header first, then loads; CountRow finds the caller's RowCheck
 * through the callback's user value. The count both enforces the order of the rows and tells the
 * messages how far decoding came.
 */
#include "host/row_check.h"

#include "filter/load_request.h"
#include "host/row_packing.h"

namespace {

constexpr uint32_t READ_BUFFER_SIZE = 32768;

extern "C" int32_t STDCALL CountRow(uintptr_t user, BitmapDescription* bitmap, uint8_t* row,
                                    int32_t /*flags*/, int32_t rowIndex, int32_t /*one*/,
                                    uintptr_t /*arg*/) noexcept
{
    RowCheck* check = reinterpret_cast<RowCheck*>(user);
    // Only the next row is accepted: after 3 rows the index must be 3. A repeated, skipped or
    // surplus row is refused, so the count never passes height.
    if (bitmap == nullptr || row == nullptr || rowIndex != check->rowsDecoded ||
        rowIndex >= check->height) {
        return HOST_RC_BAD_ROW;
    }
    ++check->rowsDecoded;
    return RC_OK;
}

std::string RowsDecoded(const RowCheck& check)
{
    return std::to_string(check.rowsDecoded) + " of " + std::to_string(check.height) + " rows decode";
}

}  // namespace

HostStatus CheckWpgRows(HostSession* session, const std::string& path, RowCheck* check)
{
    *check = RowCheck{};
    WpgDescription description;
    HostStatus status = DescribeWpgFile(session, path, &description);
    if (!status.Ok()) {
        return status;
    }
    int32_t depth = description.bitsPerPixel;
    // Used only as a test of the depth, being negative for one that cannot be packed. Until it
    // passes, check stays at zero rows.
    if (PackedRowBytes(description.width, depth) < 0) {
        return Failed(HOST_RC_FILE_DEPTH, "the WPG bitmap has " + std::to_string(depth) +
                                              " bits per pixel; only 1, 4 and 8 can be read");
    }
    check->height = description.height;

    uint8_t colorTable[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE] = {};
    BitmapDescription bitmap{};
    bitmap.width = description.width;
    bitmap.height = description.height;
    bitmap.bitsPerPixel = depth;
    bitmap.palette = colorTable;
    bitmap.rowOrder = ROW_ORDER_TOP_FIRST;

    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = CountRow;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(check);
    request.readBufferSize = READ_BUFFER_SIZE;
    request.settings = &session->settings;
    // Cleared so that the reason given for a failed open is not left over from an earlier call.
    session->files.lastError = 0;
    int32_t result = session->module->load(&request);
    if (result == RC_BAD_FORMAT) {
        return Failed(result, "damaged WPG file: the coded rows end early (" + RowsDecoded(*check) + ")");
    }
    if (result == RC_ROW_OVERRUN) {
        // The row that failed was not counted, and users count from 1: after 4 good rows the
        // message names row 5.
        return Failed(result, "damaged WPG file: the coded data of row " + std::to_string(check->rowsDecoded + 1) +
                                  " runs past the row's end (" + RowsDecoded(*check) + ")");
    }
    if (result == RC_OPEN_FAILED) {
        return Failed(result, "cannot open: " + SystemErrorText(session->files.lastError));
    }
    if (result != RC_OK) {
        return Failed(result);
    }
    // Success alone does not prove that every row came; here the count can only be too low.
    if (check->rowsDecoded != check->height) {
        return Failed(HOST_RC_MISSING_ROWS, "the filter module delivered " + RowsDecoded(*check));
    }
    return HostStatus{};
}
