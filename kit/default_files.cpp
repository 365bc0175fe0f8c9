// The default file functions of a new thread context, on the real file system.
//
// Flags and modes arrive in the Windows run-time library's low-level open
// convention (context/file_functions.h). On Windows they go to _open as they
// are, in binary mode. On Linux they are translated: a Windows file is always
// readable, so a created file gets read permission for everyone the umask
// allows, and write permission too when the mode has 0x80. Nothing truncates
// unless the flags ask for it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "context/kit_runtime.h"
#include "kit/kit_counters.h"

namespace {

constexpr int32_t ACCESS_MASK = 0x0003;  // 0 read only, 1 write only, 2 read and write
constexpr int32_t OPEN_APPEND = 0x0008;
constexpr int32_t OPEN_EXCLUSIVE = 0x0400;

constexpr uint32_t READ_FAILED = 0xFFFFFFFFu;

int OpenNative(const char* fileName, int32_t flags, int32_t mode)
{
#if defined(_WIN32)
    return _open(fileName, flags | _O_BINARY | _O_NOINHERIT, mode);
#else
    int native = O_CLOEXEC;
    switch (flags & ACCESS_MASK) {
    case 0: native |= O_RDONLY; break;
    case 1: native |= O_WRONLY; break;
    default: native |= O_RDWR; break;
    }
    if (flags & OPEN_APPEND) native |= O_APPEND;
    if (flags & OPEN_CREATE) native |= O_CREAT;
    if (flags & OPEN_TRUNCATE) native |= O_TRUNC;
    if (flags & OPEN_EXCLUSIVE) native |= O_EXCL;
    mode_t permissions = 0444;
    if (mode & MODE_WRITABLE) permissions |= 0222;
    return open(fileName, native, permissions);
#endif
}

#if defined(_WIN32)
using ChunkSize = unsigned int;
int ReadChunk(int fd, void* buffer, ChunkSize count) { return _read(fd, buffer, count); }
int WriteChunk(int fd, const void* buffer, ChunkSize count) { return _write(fd, buffer, count); }
long SeekNative(int fd, long offset, int origin) { return _lseek(fd, offset, origin); }
int CloseNative(int fd) { return _close(fd); }
#else
using ChunkSize = size_t;
ssize_t ReadChunk(int fd, void* buffer, ChunkSize count) { return read(fd, buffer, count); }
ssize_t WriteChunk(int fd, const void* buffer, ChunkSize count) { return write(fd, buffer, count); }
off_t SeekNative(int fd, off_t offset, int origin) { return lseek(fd, offset, origin); }
int CloseNative(int fd) { return close(fd); }
#endif

// Reads or writes until count bytes are done, the file ends or an error comes;
// the count done, or READ_FAILED for an error before any byte.
template <typename Buffer, typename Chunk>
uint32_t Transfer(int32_t handle, Buffer* buffer, uint32_t count, Chunk chunk)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t wanted = count - done;
        if (wanted > INT_MAX) wanted = INT_MAX;
        auto moved = chunk(handle, buffer + done, static_cast<ChunkSize>(wanted));
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done == 0 ? READ_FAILED : done;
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

int32_t STDCALL KitDefaultOpen(const char* fileName, int32_t flags, int32_t mode, uintptr_t)
{
    if (fileName == nullptr) {
        return INVALID_FILE_HANDLE;
    }
    int fd = OpenNative(fileName, flags, mode);
    if (fd < 0) {
        return INVALID_FILE_HANDLE;
    }
    kitCounters.openFiles.fetch_add(1);
    return fd;
}

uint32_t STDCALL KitDefaultRead(int32_t handle, void* buffer, uint32_t count, uintptr_t)
{
    return Transfer(handle, static_cast<char*>(buffer), count, ReadChunk);
}

uint32_t STDCALL KitDefaultWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t)
{
    return Transfer(handle, static_cast<const char*>(buffer), count, WriteChunk);
}

int32_t STDCALL KitDefaultSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t)
{
    auto position = SeekNative(handle, offset, origin);
    if (position < 0 || position > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(position);
}

int32_t STDCALL KitDefaultClose(int32_t handle, uintptr_t)
{
    int result = CloseNative(handle);
    if (result == 0) {
        kitCounters.openFiles.fetch_sub(1);
    }
    return result;
}

}  // extern "C"
