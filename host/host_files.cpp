#include "host/host_files.h"

#include <cerrno>
#include <cstring>

#include "context/kit_runtime.h"

namespace {

constexpr uint32_t TRANSFER_FAILED = 0xFFFFFFFFu;

HostFiles* Files(uintptr_t user)
{
    return reinterpret_cast<HostFiles*>(user);
}

// Notes the system error of a call that failed.
void NoteError(uintptr_t user)
{
    if (user != 0) {
        Files(user)->lastError = errno != 0 ? errno : EINVAL;
    }
}

}  // namespace

extern "C" {

int32_t STDCALL HostOpen(const char* fileName, int32_t flags, int32_t mode, uintptr_t user)
{
    errno = 0;
    int32_t handle = KitDefaultOpen(fileName, flags, mode, 0);
    if (handle == INVALID_FILE_HANDLE) {
        NoteError(user);
    } else if (user != 0) {
        ++Files(user)->openHandles;
    }
    return handle;
}

uint32_t STDCALL HostRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    uint32_t moved = KitDefaultRead(handle, buffer, count, 0);
    if (moved == TRANSFER_FAILED) {
        NoteError(user);
    }
    return moved;
}

uint32_t STDCALL HostWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    uint32_t moved = KitDefaultWrite(handle, buffer, count, 0);
    if (moved == TRANSFER_FAILED) {
        NoteError(user);
    }
    return moved;
}

int32_t STDCALL HostSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    int32_t position = KitDefaultSeek(handle, offset, origin, 0);
    if (position < 0) {
        NoteError(user);
    }
    return position;
}

int32_t STDCALL HostClose(int32_t handle, uintptr_t user)
{
    int32_t result = KitDefaultClose(handle, 0);
    if (result != 0) {
        NoteError(user);
    } else if (user != 0) {
        --Files(user)->openHandles;
    }
    return result;
}

}  // extern "C"

void FillHostSnapshot(ThreadContext* snapshot, HostFiles* files)
{
    std::memset(snapshot, 0, sizeof *snapshot);
    uintptr_t user = reinterpret_cast<uintptr_t>(files);
    snapshot->openFn = HostOpen;
    snapshot->readFn = HostRead;
    snapshot->writeFn = HostWrite;
    snapshot->seekFn = HostSeek;
    snapshot->closeFn = HostClose;
    snapshot->openUser = user;
    snapshot->readUser = user;
    snapshot->writeUser = user;
    snapshot->seekUser = user;
    snapshot->closeUser = user;
    // The toolkit's shared settings at their usual values.
    SetDefaultSharedSettings(snapshot);
}

std::string SystemErrorText(int32_t error)
{
    return std::strerror(error);
}
