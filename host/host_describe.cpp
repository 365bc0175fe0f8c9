// Describe: the host opens the file itself, as the toolkit does, and hands
// the handle to the module.
#include <sys/stat.h>

#include <cstring>

#include "filter/describe_request.h"
#include "host/module_operations.h"
#include "host/session_state.h"
#include "host/wpg_diagnosis.h"
#include "host/wpg_host.h"

namespace wpghost {

namespace {

// The open file's size in full: a seek's 32-bit result cannot hold one past
// 2 GB.
int64_t SizeOfOpenFile(int32_t handle)
{
#if defined(_WIN32)
    struct _stati64 status;
    return _fstati64(handle, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#else
    struct stat status;  // 64-bit with _FILE_OFFSET_BITS=64
    return fstat(handle, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#endif
}

// Rows filled out to 4 bytes, times the height: up to about 2^45 for a
// 65535x65535 image at 32 bits, which the module's own 32-bit field cannot hold.
int64_t ImageBytes(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    const int64_t stride = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
    return stride * height;
}

}  // namespace

HostStatus DescribeWpgFile(HostSession* session, const std::string& path, WpgDescription* description)
{
    if (!ModuleIsOpen(session)) {
        return Failed(HOST_RC_NO_MODULE);
    }
    SessionState& state = StateOf(session);
    uintptr_t user = reinterpret_cast<uintptr_t>(&state.files);
    state.files.lastError = 0;
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, user);
    if (handle == INVALID_FILE_HANDLE) {
        return Failed(HOST_RC_SYSTEM, "cannot open: " + SystemErrorText(state.files.lastError));
    }
    int64_t fileBytes = SizeOfOpenFile(handle);

    FileDescription found{};
    DescribeRequest request{};
    request.fileHandle = handle;
    request.description = &found;
    request.settings = &state.settings;
    int32_t result = ModuleInfo(*session->module)(&request);
    HostStatus status;
    if (result != RC_OK) {
        status = Failed(result, result == RC_BAD_FORMAT ? DiagnoseOpenFile(handle, user).message : "");
    } else {
        description->width = found.width;
        description->height = found.height;
        description->bitsPerPixel = found.bitsPerPixel;
        description->xResolution = found.xResolution;
        description->yResolution = found.yResolution;
        description->imageBytes = ImageBytes(found.width, found.height, found.bitsPerPixel);
        description->compression.assign(found.compressionName,
                                        strnlen(found.compressionName, sizeof found.compressionName));
        description->fileBytes = fileBytes;
    }
    HostClose(handle, user);
    return status;
}

}  // namespace wpghost
