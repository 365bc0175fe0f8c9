// Describe: the host opens the file itself, as the toolkit does, and hands
// the handle to the module.
#include <cstring>

#include "filter/describe_request.h"
#include "host/wpg_diagnosis.h"
#include "host/wpg_host.h"

namespace wpghost {

HostStatus DescribeWpgFile(HostSession* session, const std::string& path, WpgDescription* description)
{
    uintptr_t user = reinterpret_cast<uintptr_t>(&session->files);
    session->files.lastError = 0;
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, user);
    if (handle == INVALID_FILE_HANDLE) {
        return Failed(HOST_RC_SYSTEM, "cannot open: " + SystemErrorText(session->files.lastError));
    }
    int32_t fileBytes = HostSeek(handle, 0, 2, user);  // from the end: the size

    FileDescription found{};
    DescribeRequest request{};
    request.fileHandle = handle;
    request.description = &found;
    request.settings = &session->settings;
    int32_t result = session->module->info(&request);
    HostStatus status;
    if (result != RC_OK) {
        status = Failed(result, result == RC_BAD_FORMAT ? DiagnoseOpenFile(handle, user).message : "");
    } else {
        description->width = found.width;
        description->height = found.height;
        description->bitsPerPixel = found.bitsPerPixel;
        description->xResolution = found.xResolution;
        description->yResolution = found.yResolution;
        description->imageBytes = found.sizeInBytes;
        description->compression.assign(found.compressionName,
                                        strnlen(found.compressionName, sizeof found.compressionName));
        description->fileBytes = fileBytes;
    }
    HostClose(handle, user);
    return status;
}

}  // namespace wpghost
