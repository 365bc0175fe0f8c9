#include "host/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/host_files.h"

namespace {

std::atomic<uint32_t> temporaryCounter{0};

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

}  // namespace

FileOutcome CreateTemporaryBeside(const std::string& target, std::string* temporary)
{
    size_t nameStart = NameStart(target);
    std::string directory = target.substr(0, nameStart);
    std::string name = target.substr(nameStart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = directory + "." + name + "." + std::to_string(ProcessId()) + "." +
                                std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
#if defined(_WIN32)
        int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
        int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
#if defined(_WIN32)
            _close(fd);
#else
            close(fd);
#endif
            *temporary = candidate;
            return FileOutcome{};
        }
        if (errno != EEXIST) {
            return Failure("cannot create", target, errno);
        }
    }
    return Failure("cannot create", target, EEXIST);
}

FileOutcome ReplaceWithTemporary(const std::string& temporary, const std::string& target)
{
#if defined(_WIN32)
    if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD error = GetLastError();
        RemoveTemporary(temporary);
        return FileOutcome{false, "cannot replace '" + target + "' (system error " +
                                      std::to_string(error) + ")"};
    }
#else
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        RemoveTemporary(temporary);
        return Failure("cannot replace", target, error);
    }
#endif
    return FileOutcome{};
}

void RemoveTemporary(const std::string& temporary)
{
    std::remove(temporary.c_str());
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
        written = HostClose(handle, reinterpret_cast<uintptr_t>(&files)) == 0 && written;
    }
    if (!written) {
        RemoveTemporary(temporary);
        return Failure("cannot write", target, files.lastError != 0 ? files.lastError : EIO);
    }
    return ReplaceWithTemporary(temporary, target);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* message)
{
    HostFiles files;
    uintptr_t user = reinterpret_cast<uintptr_t>(&files);
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, user);
    if (handle == INVALID_FILE_HANDLE) {
        *message = "cannot open '" + path + "': " + SystemErrorText(files.lastError);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    for (;;) {
        uint32_t got = HostRead(handle, chunk, sizeof chunk, user);
        if (got == 0xFFFFFFFFu) {
            *message = "cannot read '" + path + "': " + SystemErrorText(files.lastError);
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
