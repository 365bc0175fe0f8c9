#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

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
constexpr int32_t OPEN_APPEND = 0x0008;
#if defined(_WIN32)
constexpr int32_t ACCESS_MASK = 0x0003;  // 0 read only, 1 write only, 2 read and write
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

// One handle's buffer. position is where the caller's next read or write
// goes; systemPosition where the system's file position is (they differ
// after a fill, which reads ahead, and after a seek answered from the
// buffer), -1 when not known. data[0, length) holds the file's bytes from
// start on; data is allocated at the first read.
struct HostFileBuffer {
    int32_t handle;
    int64_t position;
    int64_t systemPosition;
    int64_t start;
    uint32_t length;
    uint8_t* data;
};

namespace {

HostFileBuffer* FindBuffer(uintptr_t user, int32_t handle)
{
    if (user == 0) {
        return nullptr;
    }
    for (HostFileBuffer* buffer : Files(user)->buffers) {
        if (buffer->handle == handle) {
            return buffer;
        }
    }
    return nullptr;
}

void AddBuffer(uintptr_t user, int32_t handle)
{
    auto* buffer = new (std::nothrow) HostFileBuffer{handle, 0, 0, 0, 0, nullptr};
    if (buffer == nullptr) {
        return;  // the handle works unbuffered
    }
    try {
        Files(user)->buffers.push_back(buffer);
    } catch (...) {
        delete buffer;
    }
}

void DropBuffer(uintptr_t user, int32_t handle)
{
    std::vector<HostFileBuffer*>& buffers = Files(user)->buffers;
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i]->handle == handle) {
            delete[] buffers[i]->data;
            delete buffers[i];
            buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

uint32_t SystemRead(uintptr_t user, int32_t handle, void* to, uint32_t count)
{
    if (user != 0) {
        ++Files(user)->systemReads;
    }
    return KitDefaultRead(handle, to, count, 0);
}

uint32_t SystemWrite(uintptr_t user, int32_t handle, const void* from, uint32_t count)
{
    if (user != 0) {
        ++Files(user)->systemWrites;
    }
    return KitDefaultWrite(handle, from, count, 0);
}

int32_t SystemSeek(uintptr_t user, int32_t handle, int32_t offset, int32_t origin)
{
    if (user != 0) {
        ++Files(user)->systemSeeks;
    }
    return KitDefaultSeek(handle, offset, origin, 0);
}

// Brings the system's file position to the caller's, before a call that
// moves bytes at it.
bool Align(uintptr_t user, HostFileBuffer* buffer)
{
    if (buffer->systemPosition == buffer->position) {
        return true;
    }
    if (buffer->position > INT32_MAX ||
        SystemSeek(user, buffer->handle, static_cast<int32_t>(buffer->position), SEEK_FROM_START) !=
            buffer->position) {
        buffer->systemPosition = -1;
        return false;
    }
    buffer->systemPosition = buffer->position;
    return true;
}

// The bytes at the caller's position that the buffer holds, at most count.
uint32_t TakeBuffered(HostFileBuffer* buffer, uint8_t* to, uint32_t count)
{
    if (buffer->length == 0 || buffer->position < buffer->start ||
        buffer->position >= buffer->start + buffer->length) {
        return 0;
    }
    uint64_t held = static_cast<uint64_t>(buffer->start + buffer->length - buffer->position);
    uint32_t n = held < count ? static_cast<uint32_t>(held) : count;
    std::memcpy(to, buffer->data + (buffer->position - buffer->start), n);
    buffer->position += n;
    return n;
}

// A read of the system's at the caller's position, aligned, into to.
uint32_t ReadStraight(uintptr_t user, HostFileBuffer* buffer, uint8_t* to, uint32_t count)
{
    uint32_t moved = SystemRead(user, buffer->handle, to, count);
    if (moved == TRANSFER_FAILED) {
        buffer->systemPosition = -1;
        return TRANSFER_FAILED;
    }
    buffer->position += moved;
    buffer->systemPosition = buffer->position;
    return moved;
}

// A read as the system would answer it at the caller's position: first what
// the buffer holds, then either the rest straight into the caller's memory
// (a buffer's worth or more, or when no buffer could be had) or a fill and a
// copy. The system's reads return less than asked only at the end of the
// file or after an error, so one fill or one straight read completes it.
uint32_t BufferedRead(uintptr_t user, HostFileBuffer* buffer, uint8_t* to, uint32_t count)
{
    uint32_t done = TakeBuffered(buffer, to, count);
    if (done == count) {
        return done;
    }
    if (!Align(user, buffer)) {
        return done != 0 ? done : TRANSFER_FAILED;
    }
    const uint32_t left = count - done;
    if (left < HOST_READ_BUFFER_SIZE && buffer->data == nullptr) {
        buffer->data = new (std::nothrow) uint8_t[HOST_READ_BUFFER_SIZE];
    }
    if (left >= HOST_READ_BUFFER_SIZE || buffer->data == nullptr) {
        uint32_t moved = ReadStraight(user, buffer, to + done, left);
        return moved != TRANSFER_FAILED ? done + moved : done != 0 ? done : TRANSFER_FAILED;
    }
    buffer->length = 0;
    buffer->start = buffer->position;
    uint32_t filled = ReadStraight(user, buffer, buffer->data, HOST_READ_BUFFER_SIZE);
    if (filled == TRANSFER_FAILED) {
        return done != 0 ? done : TRANSFER_FAILED;
    }
    buffer->length = filled;
    buffer->position = buffer->start;  // the fill read ahead; the caller is still here
    return done + TakeBuffered(buffer, to + done, left);
}

// The position a seek asks for, when it can be answered without the system:
// from the start or the current position, onto the caller's position or into
// the buffered stretch (its end included). -1 when it cannot.
int64_t SeekTarget(const HostFileBuffer* buffer, int32_t offset, int32_t origin)
{
    int64_t target;
    if (origin == SEEK_FROM_START) {
        target = offset;
    } else if (origin == SEEK_FROM_CURRENT) {
        target = buffer->position + offset;
    } else {
        return -1;
    }
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    bool held = buffer->length != 0 && target >= buffer->start &&
                target <= buffer->start + buffer->length;
    return target == buffer->position || held ? target : -1;
}

}  // namespace

HostFiles::~HostFiles()
{
    for (HostFileBuffer* buffer : buffers) {
        delete[] buffer->data;
        delete buffer;
    }
}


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
        // An appending handle writes wherever the end is: its position is
        // the system's to know, so it goes unbuffered.
        if (Files(user)->buffered && (flags & OPEN_APPEND) == 0) {
            DropBuffer(user, handle);  // a handle number closed behind our back
            AddBuffer(user, handle);
        }
    }
    return handle;
}

uint32_t WPGHOST_STDCALL HostRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    errno = 0;
    HostFileBuffer* held = FindBuffer(user, handle);
    uint32_t moved = held != nullptr ? BufferedRead(user, held, static_cast<uint8_t*>(buffer), count)
                                     : SystemRead(user, handle, buffer, count);
    if (moved == TRANSFER_FAILED) {
        NoteError(user);
    }
    return moved;
}

uint32_t WPGHOST_STDCALL HostWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    errno = 0;
    HostFileBuffer* held = FindBuffer(user, handle);
    uint32_t moved = TRANSFER_FAILED;
    if (held == nullptr) {
        moved = SystemWrite(user, handle, buffer, count);
    } else if (Align(user, held)) {
        held->length = 0;  // the bytes it held may be the ones written
        moved = SystemWrite(user, handle, buffer, count);
        if (moved == TRANSFER_FAILED) {
            held->systemPosition = -1;
        } else {
            held->position += moved;
            held->systemPosition = held->position;
        }
    }
    if (moved == TRANSFER_FAILED || moved < count) {
        // A write cut short is a full disk unless the system says otherwise.
        NoteError(user, ENOSPC);
    }
    return moved;
}

int32_t WPGHOST_STDCALL HostSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    errno = 0;
    HostFileBuffer* held = FindBuffer(user, handle);
    int32_t position;
    if (held == nullptr) {
        position = SystemSeek(user, handle, offset, origin);
    } else if (int64_t target = SeekTarget(held, offset, origin); target >= 0) {
        held->position = target;
        position = static_cast<int32_t>(target);
    } else if (origin == SEEK_FROM_CURRENT && !Align(user, held)) {
        position = -1;
    } else {
        // From the start, the end or the aligned current position: as the
        // system answers it.
        position = SystemSeek(user, handle, offset, origin);
        if (position >= 0) {
            held->position = position;
            held->systemPosition = position;
        } else {
            held->systemPosition = -1;
        }
    }
    if (position < 0) {
        NoteError(user);
    }
    return position;
}

int32_t WPGHOST_STDCALL HostClose(int32_t handle, uintptr_t user)
{
    errno = 0;
    if (user != 0) {
        DropBuffer(user, handle);
    }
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
