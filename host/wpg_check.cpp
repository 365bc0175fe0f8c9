/*
 * Checks a file in two passes: it is described first and, only if that succeeds, all its rows are
 * streamed into a sink that keeps nothing but a count. The status code of the pass that failed is
 * turned into a WpgFault, with the count telling where the rows stopped.
 */
#include "host/wpg_check.h"

#include "host/host_files.h"

namespace wpghost {

namespace {

int32_t IgnoreBegin(void* /*user*/, const WpgPicture& /*picture*/)
{
    return RC_OK;
}

// The sink only counts rows; the module decodes every one all the same.
int32_t CountRow(void* user, const uint8_t* /*row*/, int32_t /*rowIndex*/)
{
    ++*static_cast<int32_t*>(user);
    return RC_OK;
}

// The kind of fault behind a describe that failed: the host diagnoses the file
// once more, this time for its kind.
WpgFault DescribeFault(const std::string& path, const HostStatus& status)
{
    // Only a bad format is worth a second look at the file; other codes settle the kind here.
    if (status.code != RC_BAD_FORMAT) {
        return status.code == HOST_RC_SYSTEM ? WpgFault::Unreadable : WpgFault::Damaged;
    }
    HostFiles files;
    // DiagnoseOpenFile casts this value back to a HostFiles to read lastError, so it must point to
    // one that outlives the call.
    uintptr_t user = reinterpret_cast<uintptr_t>(&files);
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, user);
    if (handle == INVALID_FILE_HANDLE) {
        return WpgFault::Unreadable;
    }
    WpgFault fault = DiagnoseOpenFile(handle, user).fault;
    HostClose(handle, user);
    // The describe has already failed, so None must not get out: it would mean the file is whole.
    return fault == WpgFault::None ? WpgFault::Damaged : fault;
}

std::string RowPlace(int32_t row, int32_t height)
{
    return "row " + std::to_string(row) + " of " + std::to_string(height);
}

}  // namespace

WpgCheck CheckWpgFile(HostSession* session, const std::string& path)
{
    WpgCheck check;
    HostStatus status = DescribeWpgFile(session, path, &check.description);
    if (!status.Ok()) {
        check.fault = DescribeFault(path, status);
        check.message = status.message;
        return check;
    }
    check.described = true;

    // Doubles as the failing row's index: after rows 0 to 19 are delivered it is 20, the row that
    // failed.
    int32_t rows = 0;
    status = StreamWpgFile(session, path, RowSink{&rows, IgnoreBegin, CountRow});
    const int32_t height = check.description.height;
    switch (status.code) {
    case RC_OK:
        check.message = "ok";
        break;
    case RC_BAD_FORMAT:
        // The header and records passed the describe, so a bad format now lies in the row data.
        check.fault = WpgFault::Truncated;
        check.row = rows;
        check.message = "truncated at " + RowPlace(rows, height) +
                        ": the row data ends early or cannot be read";
        break;
    case RC_ROW_OVERRUN:
        check.fault = WpgFault::Overrun;
        check.row = rows;
        check.message = "overrun at " + RowPlace(rows, height) +
                        ": its coded data runs past the row's end";
        break;
    case HOST_RC_FILE_DEPTH:
        check.fault = WpgFault::Unsupported;
        check.message = status.message;
        break;
    case HOST_RC_SYSTEM:
    case RC_OPEN_FAILED:
        check.fault = WpgFault::Unreadable;
        check.message = status.message;
        break;
    default:
        check.fault = WpgFault::Damaged;
        check.message = status.message;
        break;
    }
    return check;
}

const char* WpgFaultName(WpgFault fault)
{
    switch (fault) {
    case WpgFault::None: return "ok";
    case WpgFault::Unreadable: return "unreadable";
    case WpgFault::NotWpg: return "not-wpg";
    case WpgFault::Unsupported: return "unsupported";
    case WpgFault::NoBitmap: return "no-bitmap";
    case WpgFault::Truncated: return "truncated";
    case WpgFault::Overrun: return "overrun";
    case WpgFault::Damaged: return "damaged";
    }
    // Reached only by a value outside the enumerators.
    return "damaged";
}

}  // namespace wpghost
