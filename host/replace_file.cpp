/*
 * Writes files by filling a temporary in the target's directory and then moving it to the target's
 * name, so that a failed write leaves the old file alone. CreateTemporaryBeside makes and records
 * the temporary, the caller fills it, and ReplaceWithTemporary places it or RemoveTemporary drops
 * it; WriteWholeFile runs that whole sequence. They share a list of temporaries and its lock, from
 * which RemoveTemporariesForExit deletes what is left. Errors travel as errno values, into which
 * Windows errors are translated.
 */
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
#include <unistd.h>
#endif

#include "host/host_files.h"

namespace {

// Numbers the temporaries, so that threads writing the same target at once try different names.
std::atomic<uint32_t> temporaryCounter{0};
// Read when a temporary is placed, so a change also affects temporaries created before it.
std::atomic<bool> keepExisting{false};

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

// The caller holds TemporaryLock. The last name fills the gap, so the list keeps no order; a name
// that is not listed changes nothing.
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

// Index just past the last separator, or 0 for a bare name: "dir/a" gives 4. On Windows a drive's
// colon separates too, so "C:a" gives 2.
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

#if defined(_WIN32)
int RemoveName(const std::string& name)
{
    std::wstring wide = WideText(name);
    return DeleteFileW(wide.c_str()) ? 0 : ErrnoOfWindowsError(GetLastError(), wide);
}

// Opens a file or directory for looking at only, following links.
HANDLE OpenToLookAt(const std::wstring& path)
{
    // Access 0 asks for neither reading nor writing, and FILE_FLAG_BACKUP_SEMANTICS is what allows
    // a directory to be opened.
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The file an existing target leads to, by its final name; the name itself
// when there is none.
std::string ResolvedTarget(const std::string& target)
{
    // Only a link is followed; any other name stays as the user gave it.
    DWORD attributes = GetFileAttributesW(WideText(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return target;
    }
    HANDLE file = OpenToLookAt(WideText(target));
    if (file == INVALID_HANDLE_VALUE) {
        return target;
    }
    wchar_t buffer[32768];
    DWORD length = GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    // On success the length leaves out the closing null. A length that does not fit is the size
    // needed, and the buffer then holds no usable name.
    if (length == 0 || length >= 32768) {
        return target;
    }
    std::wstring path(buffer, length);
    // The final name comes with a prefix: \\?\UNC\server\share becomes \\server\share, and
    // \\?\C:\a becomes C:\a. A drive path that would still exceed MAX_PATH keeps its prefix, as
    // plain names are normally limited to that length.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() <= MAX_PATH + 4) {
        path = path.substr(4);
    }
    return Utf8Text(path);
}

void KeepPermissions(const std::string& /*target*/, const std::string& /*temporary*/)
{
    // A Windows file's permissions are those of its directory.
}

int Place(const std::string& temporary, const std::string& target, bool replace)
{
    std::wstring wideTarget = WideText(target);
    if (MoveFileExW(WideText(temporary).c_str(), wideTarget.c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return 0;
    }
    return ErrnoOfWindowsError(GetLastError(), wideTarget);
}
#else
int RemoveName(const std::string& name)
{
    return unlink(name.c_str()) == 0 ? 0 : errno;
}

// Follows the symbolic links that the target's last part names, to the file
// that a write through it reaches (which may not exist yet).
std::string ResolvedTarget(const std::string& target)
{
    std::string path = target;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        // A name that is missing or not a link ends the walk, so a link to a file not yet made
        // gives that file's name.
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        // Some file systems report size 0 for a link, hence the 4096. The extra byte shows a cut
        // result: readlink cuts silently and adds no null, so a full buffer counts as failure.
        std::vector<char> link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1);
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) {
            return path;
        }
        std::string next(link.data(), static_cast<size_t>(length));
        // A relative link counts from the directory that holds it: "a/b" leading to "c" gives
        // "a/c", while "/c" replaces the whole path.
        path = next[0] == '/' ? next : path.substr(0, NameStart(path)) + next;
    }
    return target;  // a loop of links: looking at it reports the loop
}

// Placing puts a new file under the target's name, so the old file's owner, group and mode are
// copied to the temporary beforehand.
void KeepPermissions(const std::string& target, const std::string& temporary)
{
    struct stat status;
    if (stat(target.c_str(), &status) != 0) {
        return;
    }
    // The owner first, as a change of owner may clear the set-id bits. Only
    // root may give a file away; others keep their own.
    if (geteuid() == 0 && chown(temporary.c_str(), status.st_uid, status.st_gid) != 0) {
        // the new file stays root's
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    chmod(temporary.c_str(), status.st_mode & 07777);
}

// Gives 0 or an errno value. Without replace it tries three ways in turn, going on to the next
// only when the file system cannot do the one before.
int Place(const std::string& temporary, const std::string& target, bool replace)
{
    if (replace) {
        return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two errors mean that the flag is not supported; any other, EEXIST included, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without that kind of rename: a new link fails just the
    // same when the name exists.
    if (link(temporary.c_str(), target.c_str()) == 0) {
        // Both names now lead to the same file, so dropping the temporary one completes the move.
        unlink(temporary.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    struct stat status;  // no links either: look, then rename
    // With lstat, even a link that leads nowhere counts as an existing name.
    if (lstat(target.c_str(), &status) == 0) {
        return EEXIST;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}
#endif

}  // namespace

FileOutcome CreateTemporaryBeside(const std::string& target, std::string* temporary)
{
    // Links are followed first, so that the temporary lies beside the real file: a rename cannot
    // cross file systems.
    std::string real = ResolvedTarget(target);
    size_t nameStart = NameStart(real);
    std::string directory = real.substr(0, nameStart);
    std::string name = real.substr(nameStart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Target "out/a", process 12 and counter 0 give "out/.a.12.0.tmp".
        std::string candidate = directory + "." + name + "." + std::to_string(ProcessId()) + "." +
                                std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        int error = 0;
        {
            // Creation and recording share one hold of the lock, so the sweep at exit cannot run
            // between them and miss the file.
            std::lock_guard<std::mutex> guard(TemporaryLock());
            int32_t handle = HostOpen(candidate.c_str(), OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE,
                                      MODE_WRITABLE, 0);
            if (handle != INVALID_FILE_HANDLE) {
                HostClose(handle, 0);
                Temporaries().push_back(candidate);
                *temporary = candidate;
                return FileOutcome{};
            }
            error = errno;
        }
        // A name already taken calls for another try with the next number; any other error ends
        // the attempts.
        if (error != EEXIST) {
            return Failure("cannot create", target, error);
        }
    }
    return Failure("cannot create", target, EEXIST);
}

// Whatever the outcome, the temporary is off the list afterwards and the caller has nothing left
// to remove.
FileOutcome ReplaceWithTemporary(const std::string& temporary, const std::string& target)
{
    std::string real = ResolvedTarget(target);
    FileFacts facts = LookAtFile(real);
    if (facts.kind == FileKind::Other) {
        RemoveTemporary(temporary);
        return FileOutcome{false, "cannot replace '" + target + "': not a regular file"};
    }
    // LookAtFile does not record a missing file as an error, so a target that does not exist yet
    // passes and is simply created.
    int error = facts.kind == FileKind::Directory ? EISDIR : facts.error;
    if (error != 0) {
        RemoveTemporary(temporary);
        return Failure("cannot replace", target, error);
    }
    if (facts.kind == FileKind::Regular) {
        // Done before placing, so that the file appears under its final name with its permissions
        // already set.
        KeepPermissions(real, temporary);
    }
    // Taken only now, because RemoveTemporary above locks the same mutex, which a thread cannot
    // lock twice. For that reason the failure path below calls RemoveName and Forget directly.
    std::lock_guard<std::mutex> guard(TemporaryLock());
    error = Place(temporary, real, !keepExisting.load());
    if (error != 0) {
        RemoveName(temporary);
    }
    Forget(temporary);
    if (error != 0) {
        // EEXIST is how Place reports an existing target when replacing is turned off.
        return Failure(error == EEXIST ? "not replacing" : "cannot replace", target, error);
    }
    return FileOutcome{};
}

void RemoveTemporary(const std::string& temporary)
{
    std::lock_guard<std::mutex> guard(TemporaryLock());
    RemoveName(temporary);
    Forget(temporary);
}

void KeepExistingFiles(bool keep)
{
    keepExisting.store(keep);
}

// As the lock is never released, another thread that wants to create, place or remove a temporary
// waits until the process ends, and no new one appears after the sweep. The calling thread must
// not hold the lock, nor use those functions afterwards.
void RemoveTemporariesForExit()
{
    TemporaryLock().lock();  // held until the process ends
    for (const std::string& name : Temporaries()) {
        RemoveName(name);
    }
    Temporaries().clear();
}

// Links are followed, so the facts are those of the file reached. Device and file number together
// tell whether two paths lead to the same file.
FileFacts LookAtFile(const std::string& path)
{
    FileFacts facts;
#if defined(_WIN32)
    std::wstring wide = WideText(path);
    HANDLE file = OpenToLookAt(wide);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            facts.error = ErrnoOfWindowsError(error, wide);
        }
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION information;
    // Opening also succeeds for things that are not on a disk, such as the console; these count as
    // Other and get no identity.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
        facts.kind = FileKind::Other;
    } else {
        bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.kind = directory ? FileKind::Directory : FileKind::Regular;
        facts.writable = !directory && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
        facts.identity.device = information.dwVolumeSerialNumber;
        facts.identity.file = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    }
    CloseHandle(file);
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        // A missing file is an ordinary answer, not an error; other failures, such as a loop of
        // links, are reported.
        if (errno != ENOENT) {
            facts.error = errno;
        }
        return facts;
    }
    facts.kind = S_ISREG(status.st_mode)   ? FileKind::Regular
                 : S_ISDIR(status.st_mode) ? FileKind::Directory
                                           : FileKind::Other;
    // access() grants root every file: a file with no write permission for
    // anyone counts as read-only for root too.
    facts.writable = facts.kind == FileKind::Regular && access(path.c_str(), W_OK) == 0 &&
                     (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    facts.identity.device = static_cast<uint64_t>(status.st_dev);
    facts.identity.file = static_cast<uint64_t>(status.st_ino);
#endif
    return facts;
}

FileOutcome WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes)
{
    std::string temporary;
    FileOutcome outcome = CreateTemporaryBeside(target, &temporary);
    if (!outcome.ok) {
        return outcome;
    }
    HostFiles files;
    int32_t handle = HostOpen(temporary.c_str(), OPEN_READ_WRITE, MODE_WRITABLE,
                              reinterpret_cast<uintptr_t>(&files));
    bool written = false;
    if (handle != INVALID_FILE_HANDLE) {
        uint32_t size = static_cast<uint32_t>(bytes.size());
        written = HostWrite(handle, bytes.data(), size, reinterpret_cast<uintptr_t>(&files)) == size;
        // The close stands before the && so that it runs even after a short write. Its own failure
        // counts too, since some write errors show only at closing.
        written = HostClose(handle, reinterpret_cast<uintptr_t>(&files)) == 0 && written;
    }
    if (!written) {
        RemoveTemporary(temporary);
        // A short write may leave no error code, and EIO then gives the message a cause.
        return Failure("cannot write", target, files.lastError != 0 ? files.lastError : EIO);
    }
    return ReplaceWithTemporary(temporary, target);
}

// If opening fails, bytes is left as it was; if a read fails, it holds what was read up to then.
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
        // The failure value must be caught before got is used as a length. The message is built
        // before the close, which might change lastError.
        if (got == 0xFFFFFFFFu) {
            *message = "cannot read: " + SystemErrorText(files.lastError);
            HostClose(handle, user);
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
        // Less than a full chunk means the end. A file of exactly 65536 bytes takes a second read,
        // which gives 0.
        if (got < sizeof chunk) {
            break;
        }
    }
    HostClose(handle, user);
    return true;
}
