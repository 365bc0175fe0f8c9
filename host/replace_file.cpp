#include "host/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#include "host/host_files.h"

namespace wpghost {

namespace {

// The longest name a folder entry may have: 255 bytes on Linux, 255 UTF-16
// units on Windows (which 255 bytes of UTF-8 never pass).
constexpr size_t NAME_LIMIT = 255;

std::atomic<uint32_t> temporaryCounter{0};

// The temporary files alive, and the lock that every creation, placing and
// removal of one holds. Neither is ever destroyed: the lock may stay held
// while the process ends.
std::mutex& TemporaryLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<std::string>& Temporaries()
{
    static std::vector<std::string>* names = new std::vector<std::string>;
    return *names;
}

void Forget(const std::string& temporary)
{
    std::vector<std::string>& names = Temporaries();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == temporary) {
            names[i] = std::move(names.back());
            names.pop_back();
            return;
        }
    }
}

FileOutcome Failure(const std::string& what, const std::string& path, int error)
{
    return FileOutcome{false, what + " '" + path + "': " + SystemErrorText(error)};
}

size_t NameStart(const std::string& path)
{
#if defined(_WIN32)
    size_t slash = path.find_last_of("/\\:");
#else
    size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

int ProcessId()
{
#if defined(_WIN32)
    return _getpid();
#else
    return getpid();
#endif
}

// ".NAME.PID.N.tmp", the name cut (at a character's start) so that the whole
// stays within the limit of a folder entry.
std::string TemporaryName(const std::string& name)
{
    std::string suffix = "." + std::to_string(ProcessId()) + "." +
                         std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
    size_t room = NAME_LIMIT - 1 - suffix.size();
    size_t length = name.size();
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    return "." + name.substr(0, length) + suffix;
}

int CloseDescriptor(int descriptor)
{
#if defined(_WIN32)
    return _close(descriptor) == 0 ? 0 : errno;
#else
    return close(descriptor) == 0 ? 0 : errno;
#endif
}

// Writes every byte; 0 or the system's reason.
int WriteDescriptor(int descriptor, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        errno = 0;
#if defined(_WIN32)
        unsigned int chunk = count < (1u << 30) ? static_cast<unsigned int>(count) : (1u << 30);
        long written = _write(descriptor, bytes, chunk);
#else
        ssize_t written = write(descriptor, bytes, count);
#endif
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return errno != 0 ? errno : ENOSPC;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return 0;
}

#if defined(_WIN32)
int RemoveName(const std::string& name)
{
    std::wstring wide = WideText(name);
    return DeleteFileW(wide.c_str()) ? 0 : ErrnoOfWindowsError(GetLastError(), wide);
}

// The file an existing target leads to, by its final name; the name itself
// when there is none. Windows has no rule for links in shared folders.
bool ResolveTarget(const std::string& target, std::string* real, FileOutcome* /*refusal*/)
{
    *real = target;
    // Only a link is followed; any other name stays as the user gave it.
    std::wstring wide = WideText(target);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return true;
    }
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return true;
    }
    std::vector<wchar_t> buffer(32768);
    DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= 32768) {
        return true;
    }
    std::wstring path(buffer.data(), length);
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() <= MAX_PATH + 4) {
        path = path.substr(4);
    }
    *real = Utf8Text(path);
    return true;
}

int CreateExclusive(const std::string& name)
{
    int32_t handle = HostOpen(name.c_str(), OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, MODE_WRITABLE, 0);
    return handle == INVALID_FILE_HANDLE ? -1 : handle;
}

// A Windows file's permissions are its folder's, or kept by ReplaceFileW.
bool TakeTargetMode(int /*descriptor*/, const std::string& /*real*/)
{
    return false;
}

int FlushDescriptor(int descriptor)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return FlushFileBuffers(handle) ? 0 : ErrnoOfWindowsError(GetLastError(), std::wstring());
}

// What is at the target's name: 0 for nothing, 1 for a file, or minus the
// reason it may not be replaced.
int LookAtTarget(const std::string& real, DWORD* attributes)
{
    *attributes = GetFileAttributesW(WideText(real).c_str());
    if (*attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) ? -EISDIR : 1;
}

// The full name, with backslashes: ReplaceFileW finds the folder by them.
std::wstring FullName(const std::wstring& path)
{
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return path;
    }
    std::vector<wchar_t> full(length);
    DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    return written > 0 && written < length ? std::wstring(full.data(), written) : path;
}

// Puts the closed temporary file in place: a new name by a move that fails
// when the name exists, an existing file by ReplaceFileW, which keeps the
// old file's attributes, ACL and creation time.
int Place(const std::string& temporary, const std::string& real, const ReplacePolicy& policy, bool exists,
          DWORD attributes)
{
    std::wstring wideTemporary = WideText(temporary);
    std::wstring wideTarget = WideText(real);
    if (!exists || policy.keepExisting) {
        if (MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(), 0)) {
            return 0;
        }
        return ErrnoOfWindowsError(GetLastError(), wideTarget);
    }
    bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        if (!policy.replaceReadOnly) {
            return EACCES;
        }
        SetFileAttributesW(wideTarget.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    int error = 0;
    if (!ReplaceFileW(FullName(wideTarget).c_str(), FullName(wideTemporary).c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        DWORD code = GetLastError();
        // A file system that cannot replace in place still renames.
        if ((code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER) &&
            MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            code = ERROR_SUCCESS;
        }
        error = code == ERROR_SUCCESS ? 0 : ErrnoOfWindowsError(code, wideTarget);
    }
    if (readOnly) {
        DWORD now = GetFileAttributesW(wideTarget.c_str());
        SetFileAttributesW(wideTarget.c_str(), (now == INVALID_FILE_ATTRIBUTES ? attributes : now) |
                                                   FILE_ATTRIBUTE_READONLY);
    }
    return error;
}

void FlushFolder(const std::string& /*real*/)
{
    // A folder cannot be flushed on Windows; NTFS journals the rename itself.
}
#else
int RemoveName(const std::string& name)
{
    return unlink(name.c_str()) == 0 ? 0 : errno;
}

std::string FolderOf(const std::string& path)
{
    size_t start = NameStart(path);
    return start == 0 ? std::string(".") : path.substr(0, start);
}

// The system's rule for links in shared folders (protected_symlinks): a link
// is followed only when it is the caller's, or its folder is not both sticky
// and world-writable, or the link's owner owns the folder. The tool applies
// it to the links it follows itself, whether or not the system enforces it.
bool MayFollow(const std::string& link, const struct stat& linkStatus, FileOutcome* refusal)
{
    struct stat folder;
    if (stat(FolderOf(link).c_str(), &folder) != 0) {
        return true;  // creating the temporary file beside it fails with the reason
    }
    bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == folder.st_uid) {
        return true;
    }
    *refusal = FileOutcome{false, "not writing through '" + link + "': a symbolic link of another user (uid " +
                                      std::to_string(linkStatus.st_uid) +
                                      ") in a sticky, world-writable folder is not followed"};
    return false;
}

// Follows the symbolic links that the target's last part names, to the file
// that a write through it reaches (which may not exist yet).
bool ResolveTarget(const std::string& target, std::string* real, FileOutcome* refusal)
{
    std::string path = target;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *real = path;
            return true;
        }
        if (!MayFollow(path, status, refusal)) {
            return false;
        }
        std::vector<char> link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1);
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) {
            *real = path;
            return true;
        }
        std::string next(link.data(), static_cast<size_t>(length));
        path = next[0] == '/' ? next : path.substr(0, NameStart(path)) + next;
    }
    *real = target;  // a loop of links: creating beside it reports the loop
    return true;
}

int CreateExclusive(const std::string& name)
{
    return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Gives the new file the existing target's mode and, for root, its owner
// (first, as a change of owner may clear the set-id bits; only root may give
// a file away). False when there is no target to take them from.
bool TakeTargetMode(int descriptor, const std::string& real)
{
    struct stat status;
    if (stat(real.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (geteuid() == 0 && fchown(descriptor, status.st_uid, status.st_gid) != 0) {
        // the new file stays root's
    }
    return fchmod(descriptor, status.st_mode & 07777) == 0;
}

// The mode a new file gets: 0666 less the process's umask, read without
// changing it (which would race with other threads making files).
mode_t NewFileMode()
{
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned int value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

int FlushDescriptor(int descriptor)
{
    return fsync(descriptor) == 0 ? 0 : errno;
}

int LookAtTarget(const std::string& real, int* /*attributes*/)
{
    struct stat status;
    if (lstat(real.c_str(), &status) != 0) {
        return errno == ENOENT ? 0 : -errno;
    }
    return S_ISDIR(status.st_mode) ? -EISDIR : S_ISREG(status.st_mode) ? 1 : -ENODEV;
}

int Place(const std::string& temporary, const std::string& real, const ReplacePolicy& policy, bool /*exists*/,
          int /*attributes*/)
{
    if (!policy.keepExisting) {
        return std::rename(temporary.c_str(), real.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, real.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without that kind of rename: a new link fails just the
    // same when the name exists.
    if (link(temporary.c_str(), real.c_str()) == 0) {
        unlink(temporary.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    struct stat status;  // no links either: look, then rename
    if (lstat(real.c_str(), &status) == 0) {
        return EEXIST;
    }
    return std::rename(temporary.c_str(), real.c_str()) == 0 ? 0 : errno;
}

// The rename is only lasting once the folder that holds it is on the disk.
void FlushFolder(const std::string& real)
{
    int folder = open(FolderOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}
#endif

void Discard(TemporaryFile* temporary)
{
    if (temporary->descriptor >= 0) {
        CloseDescriptor(temporary->descriptor);
        temporary->descriptor = -1;
    }
    if (!temporary->name.empty()) {
        std::lock_guard<std::mutex> guard(TemporaryLock());
        RemoveName(temporary->name);
        Forget(temporary->name);
        temporary->name.clear();
    }
}

}  // namespace

TemporaryFile::~TemporaryFile()
{
    Discard(this);
}

FileOutcome CreateTemporaryBeside(const std::string& target, TemporaryFile* temporary)
{
    Discard(temporary);
    std::string real;
    FileOutcome refusal;
    if (!ResolveTarget(target, &real, &refusal)) {
        return refusal;
    }
    size_t nameStart = NameStart(real);
    std::string directory = real.substr(0, nameStart);
    std::string name = real.substr(nameStart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = directory + TemporaryName(name);
        int error = 0;
        {
            std::lock_guard<std::mutex> guard(TemporaryLock());
            Temporaries().reserve(Temporaries().size() + 1);  // no failure once the file is made
            errno = 0;
            int descriptor = CreateExclusive(candidate);
            if (descriptor >= 0) {
                Temporaries().push_back(candidate);
                temporary->name = candidate;
                temporary->target = real;
                temporary->descriptor = descriptor;
                temporary->targetMode = TakeTargetMode(descriptor, real);
                return FileOutcome{};
            }
            error = errno != 0 ? errno : EIO;
        }
        if (error != EEXIST) {
            return Failure("cannot create", target, error);
        }
    }
    return Failure("cannot create", target, EEXIST);
}

FileOutcome ReplaceWithTemporary(TemporaryFile* temporary, const std::string& target, const ReplacePolicy& policy)
{
    if (temporary->name.empty() || temporary->descriptor < 0) {
        return Failure("cannot replace", target, EBADF);
    }
    const std::string& real = temporary->target;
#if defined(_WIN32)
    DWORD attributes = 0;
#else
    int attributes = 0;
#endif
    int found = LookAtTarget(real, &attributes);
    if (found < 0) {
        Discard(temporary);
        return found == -ENODEV ? FileOutcome{false, "cannot replace '" + target + "': not a regular file"}
                                : Failure("cannot replace", target, -found);
    }
    bool exists = found == 1;
    bool replacing = exists && !policy.keepExisting;
    int error = 0;
#if !defined(_WIN32)
    if (!temporary->targetMode && fchmod(temporary->descriptor, NewFileMode()) != 0) {
        error = errno;
    }
#endif
    if (error == 0 && replacing && policy.flushToDisk) {
        error = FlushDescriptor(temporary->descriptor);
    }
    int closed = CloseDescriptor(temporary->descriptor);
    temporary->descriptor = -1;
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        Discard(temporary);
        return Failure("cannot write", target, error);
    }
    {
        std::lock_guard<std::mutex> guard(TemporaryLock());
        error = Place(temporary->name, real, policy, exists, attributes);
        if (error != 0) {
            RemoveName(temporary->name);
        }
        Forget(temporary->name);
        temporary->name.clear();
    }
    if (error != 0) {
        return Failure(error == EEXIST ? "not replacing" : "cannot replace", target, error);
    }
    if (replacing && policy.flushToDisk) {
        FlushFolder(real);
    }
    return FileOutcome{};
}

void RemoveTemporary(TemporaryFile* temporary)
{
    Discard(temporary);
}

void RemoveTemporariesForExit()
{
    TemporaryLock().lock();  // held until the process ends
    for (const std::string& name : Temporaries()) {
        RemoveName(name);
    }
    Temporaries().clear();
}

FileOutcome WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes, const ReplacePolicy& policy)
{
    TemporaryFile temporary;
    FileOutcome outcome = CreateTemporaryBeside(target, &temporary);
    if (!outcome.ok) {
        return outcome;
    }
    int error = WriteDescriptor(temporary.descriptor, bytes.data(), bytes.size());
    if (error != 0) {
        RemoveTemporary(&temporary);
        return Failure("cannot write", target, error);
    }
    return ReplaceWithTemporary(&temporary, target, policy);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* message)
{
    HostFiles files;
    uintptr_t user = reinterpret_cast<uintptr_t>(&files);
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, user);
    if (handle == INVALID_FILE_HANDLE) {
        *message = "cannot open: " + SystemErrorText(files.lastError);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    for (;;) {
        uint32_t got = HostRead(handle, chunk, sizeof chunk, user);
        if (got == 0xFFFFFFFFu) {
            *message = "cannot read: " + SystemErrorText(files.lastError);
            HostClose(handle, user);
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (got < sizeof chunk) {
            break;
        }
    }
    HostClose(handle, user);
    return true;
}

}  // namespace wpghost
