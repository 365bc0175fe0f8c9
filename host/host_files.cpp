#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "context/kit_runtime.h"

namespace wpghost {

namespace {

constexpr uint32_t TRANSFER_FAILED = 0xFFFFFFFFu;
#if defined(_WIN32)
constexpr int32_t ACCESS_MASK = 0x0003;  // 0 read only, 1 write only, 2 read and write
constexpr int32_t OPEN_APPEND = 0x0008;
#endif

HostFiles* Files(uintptr_t user)
{
    return reinterpret_cast<HostFiles*>(user);
}

// Notes the system error of a call that failed.
void NoteError(uintptr_t user, int fallback = EINVAL)
{
    if (user != 0) {
        Files(user)->lastError = errno != 0 ? errno : fallback;
    }
}

#if defined(_WIN32)
// Opens as the runtime's _open would, in binary mode, but by the file's wide
// name and with delete sharing.
int OpenFile(const char* fileName, int32_t flags, int32_t mode)
{
    std::wstring name;
    try {
        name = WideText(fileName);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    int32_t accessFlags = flags & ACCESS_MASK;
    DWORD access = accessFlags == 0 ? GENERIC_READ
                   : accessFlags == 1 ? GENERIC_WRITE
                                      : GENERIC_READ | GENERIC_WRITE;
    bool create = (flags & OPEN_CREATE) != 0;
    bool truncate = (flags & OPEN_TRUNCATE) != 0;
    DWORD disposition = create && (flags & OPEN_EXCLUSIVE) ? CREATE_NEW
                        : create && truncate               ? CREATE_ALWAYS
                        : create                           ? OPEN_ALWAYS
                        : truncate                         ? TRUNCATE_EXISTING
                                                           : OPEN_EXISTING;
    DWORD attributes = create && (mode & MODE_WRITABLE) == 0 ? FILE_ATTRIBUTE_READONLY
                                                              : FILE_ATTRIBUTE_NORMAL;
    HANDLE file = CreateFileW(name.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfWindowsError(GetLastError(), name);
        return -1;
    }
    int descriptorFlags = _O_BINARY | (accessFlags == 0 ? _O_RDONLY : accessFlags == 1 ? _O_WRONLY : _O_RDWR);
    if (flags & OPEN_APPEND) descriptorFlags |= _O_APPEND;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), descriptorFlags);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

int CloseFile(int32_t handle)
{
    return _close(handle);
}
#else
int OpenFile(const char* fileName, int32_t flags, int32_t mode)
{
    int32_t fd = KitDefaultOpen(fileName, flags, mode, 0);
    struct stat status;
    if (fd != INVALID_FILE_HANDLE && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        KitDefaultClose(fd, 0);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int CloseFile(int32_t handle)
{
    return KitDefaultClose(handle, 0);
}
#endif

}  // namespace


int32_t WPGHOST_STDCALL HostOpen(const char* fileName, int32_t flags, int32_t mode, uintptr_t user)
{
    errno = 0;
    int32_t handle = fileName == nullptr ? INVALID_FILE_HANDLE : OpenFile(fileName, flags, mode);
    if (handle < 0) {
        NoteError(user);
        return INVALID_FILE_HANDLE;
    }
    if (user != 0) {
        ++Files(user)->openHandles;
    }
    return handle;
}

uint32_t WPGHOST_STDCALL HostRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    errno = 0;
    uint32_t moved = KitDefaultRead(handle, buffer, count, 0);
    if (moved == TRANSFER_FAILED) {
        NoteError(user);
    }
    return moved;
}

uint32_t WPGHOST_STDCALL HostWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    errno = 0;
    uint32_t moved = KitDefaultWrite(handle, buffer, count, 0);
    if (moved == TRANSFER_FAILED || moved < count) {
        // A write cut short is a full disk unless the system says otherwise.
        NoteError(user, ENOSPC);
    }
    return moved;
}

int32_t WPGHOST_STDCALL HostSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    errno = 0;
    int32_t position = KitDefaultSeek(handle, offset, origin, 0);
    if (position < 0) {
        NoteError(user);
    }
    return position;
}

int32_t WPGHOST_STDCALL HostClose(int32_t handle, uintptr_t user)
{
    errno = 0;
    int32_t result = CloseFile(handle);
    if (result != 0) {
        NoteError(user, EIO);
    } else if (user != 0) {
        --Files(user)->openHandles;
    }
    return result;
}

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

#if defined(_WIN32)
std::wstring WideText(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8Text(const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

int32_t ErrnoOfWindowsError(uint32_t error, const std::wstring& path)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED: {
        DWORD attributes = GetFileAttributesW(path.c_str());
        bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return directory ? EISDIR : EACCES;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}
#endif

}  // namespace wpghost
