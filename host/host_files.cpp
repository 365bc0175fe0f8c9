#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr uint32_t TRANSFER_FAILED = 0xFFFFFFFFu;

HostFiles* Files(uintptr_t user)
{
    return reinterpret_cast<HostFiles*>(user);
}

void NoteError(uintptr_t user)
{
    if (user != 0) {
        Files(user)->lastError = errno;
    }
}

int OpenNative(const char* fileName, int32_t flags, int32_t mode)
{
#if defined(_WIN32)
    // The flags and modes are the run-time library's own values.
    return _open(fileName, flags | _O_BINARY | _O_NOINHERIT, mode);
#else
    int native = O_CLOEXEC;
    switch (flags & 0x3) {
    case 0: native |= O_RDONLY; break;
    case 1: native |= O_WRONLY; break;
    default: native |= O_RDWR; break;
    }
    if (flags & OPEN_CREATE) native |= O_CREAT;
    if (flags & OPEN_TRUNCATE) native |= O_TRUNC;
    // A Windows file is always readable; the writable mode adds write permission.
    mode_t permissions = 0444;
    if (mode & MODE_WRITABLE) permissions |= 0222;
    return open(fileName, native, permissions);
#endif
}

// Reads or writes until count bytes are done, the file ends or an error
// comes; the count done, or TRANSFER_FAILED for an error before any byte.
template <typename Buffer, typename Chunk>
uint32_t Transfer(int32_t handle, Buffer* buffer, uint32_t count, uintptr_t user, Chunk chunk)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t wanted = count - done;
        if (wanted > INT_MAX) wanted = INT_MAX;
        auto moved = chunk(handle, buffer + done, wanted);
        if (moved < 0) {
            if (errno == EINTR) continue;
            NoteError(user);
            return done == 0 ? TRANSFER_FAILED : done;
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<uint32_t>(moved);
    }
    return done;
}

}  // namespace

extern "C" {

int32_t STDCALL HostOpen(const char* fileName, int32_t flags, int32_t mode, uintptr_t user)
{
    if (fileName == nullptr) {
        return INVALID_FILE_HANDLE;
    }
    int fd = OpenNative(fileName, flags, mode);
    if (fd < 0) {
        NoteError(user);
        return INVALID_FILE_HANDLE;
    }
    if (user != 0) {
        ++Files(user)->openHandles;
    }
    return fd;
}

uint32_t STDCALL HostRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    return Transfer(handle, static_cast<char*>(buffer), count, user,
                    [](int fd, char* at, uint32_t n) {
#if defined(_WIN32)
                        return _read(fd, at, n);
#else
                        return read(fd, at, n);
#endif
                    });
}

uint32_t STDCALL HostWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    return Transfer(handle, static_cast<const char*>(buffer), count, user,
                    [](int fd, const char* at, uint32_t n) {
#if defined(_WIN32)
                        return _write(fd, at, n);
#else
                        return write(fd, at, n);
#endif
                    });
}

int32_t STDCALL HostSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    int whence = origin == SEEK_FROM_CURRENT ? SEEK_CUR : origin == SEEK_FROM_START ? SEEK_SET : SEEK_END;
#if defined(_WIN32)
    long position = _lseek(handle, offset, whence);
#else
    off_t position = lseek(handle, offset, whence);
#endif
    if (position < 0 || position > INT32_MAX) {
        NoteError(user);
        return -1;
    }
    return static_cast<int32_t>(position);
}

int32_t STDCALL HostClose(int32_t handle, uintptr_t user)
{
#if defined(_WIN32)
    int result = _close(handle);
#else
    int result = close(handle);
#endif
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
    snapshot->sharedSetting1 = 7;
    snapshot->sharedSetting2 = 150;
    snapshot->sharedSetting3 = 150;
    snapshot->sharedSetting4 = 1;
}

std::string SystemErrorText(int32_t error)
{
    return std::strerror(error);
}
