/*
 * Decides which tasks may go on to write their outputs. CheckOutputs first gathers facts about
 * every input, then looks at each named output, and LookAtFile reduces both to the same FileFacts
 * on Windows and POSIX systems. Refusal weighs one output's facts against those of all the inputs
 * and answers with a reason, or with an empty string when nothing stands in the way. Tasks that
 * pass are collected in order and replace the command line's list at the end.
 */
#include "tool/output_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/host_files.h"

using namespace wpghost;

namespace {

// Which file a name leads to, symbolic links followed: the device and inode
// (on Windows the volume and the file's index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Missing, Regular, Directory, Other };

// As constructed it describes a missing file without an error, which CheckOutputs also uses for
// the input "-".
struct FileFacts {
    FileKind kind = FileKind::Missing;
    bool writable = false;  // a regular file the program may write
    FileIdentity identity;  // when it exists
    int32_t error = 0;      // errno when the name could not be looked at (kind Missing)
};

// What the name leads to, symbolic links followed.
FileFacts LookAtFile(const std::string& path)
{
    FileFacts facts;
#if defined(_WIN32)
    std::wstring wide = WideText(path);
    // Access 0 queries attributes without asking to read or write; without
    // FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened at all.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // These two count as plainly missing, with error left at 0; anything else is kept and
        // makes Refusal turn an output down.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            facts.error = ErrnoOfWindowsError(error, wide);
        }
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
        facts.kind = FileKind::Other;
    } else {
        bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.kind = directory ? FileKind::Directory : FileKind::Regular;
        facts.writable = !directory && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
        facts.identity.device = information.dwVolumeSerialNumber;
        // Two 32-bit halves make one 64-bit index: high 1 and low 2 give 0x100000002. The widening
        // must come before the shift.
        facts.identity.file = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    }
    CloseHandle(file);
#else
    struct stat status;  // 64-bit sizes and inodes with _FILE_OFFSET_BITS=64
    if (stat(path.c_str(), &status) != 0) {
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

// Why an output may not be written, or empty when it may.
std::string Refusal(const CommandLine& line, const Task& task, const FileFacts& output,
                    const std::vector<FileFacts>& inputs)
{
    // Tested before the kind, since a failed look also leaves the kind at Missing and would pass
    // as a free name.
    if (output.error != 0) {
        return SystemErrorText(output.error);
    }
    if (output.kind == FileKind::Missing) {
        return std::string();
    }
    // All inputs are compared, not just this task's, so the first task's output is refused when it
    // is the third task's input. inputs[i] must belong to line.tasks[i]. Missing inputs are passed
    // over because their identity is only the zero default.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].kind != FileKind::Missing && inputs[i].identity == output.identity) {
            const std::string& input = line.tasks[i].input;
            return input == task.output ? "is the input: give the output another name"
                                        : "is the input " + input + " by another name: give the output another name";
        }
    }
    if (output.kind == FileKind::Directory) {
        return line.outDir.empty() ? "is a directory (to write into it, give -o DIR)" : "is a directory";
    }
    if (output.kind == FileKind::Other) {
        return "is not a regular file (a device, a pipe or a socket): not written";
    }
    // --force lifts this refusal alone; the ones above hold regardless.
    if (!output.writable && !line.force) {
        return "is read-only: not replaced (give --force to replace it)";
    }
    return std::string();
}

}  // namespace

size_t CheckOutputs(CommandLine* line)
{
    std::vector<FileFacts> inputs;
    for (const Task& task : line->tasks) {
        inputs.push_back(task.input == "-" ? FileFacts{} : LookAtFile(task.input));
    }
    size_t refused = 0;
    std::vector<Task> kept;
    // Tasks are copied into kept, not moved, and the list stays whole until the loop ends: Refusal
    // still reads the inputs of tasks already handled.
    for (Task& task : line->tasks) {
        if (task.output == "-") {
            kept.push_back(task);
            continue;
        }
        FileFacts output = LookAtFile(task.output);
        std::string refusal = Refusal(*line, task, output, inputs);
        if (!refusal.empty()) {
            std::fprintf(stderr, "wpg: %s: %s\n", task.output.c_str(), refusal.c_str());
            ++refused;
            continue;
        }
        // Comes after the refusals, so an existing read-only output without --force counts as
        // refused even with --no-clobber.
        if (output.kind == FileKind::Regular && line->noClobber) {
            std::fprintf(stderr, "wpg: %s: exists: skipped (--no-clobber)\n", task.output.c_str());
            continue;
        }
        task.replaces = output.kind == FileKind::Regular;
        kept.push_back(task);
    }
    line->tasks = std::move(kept);
    return refused;
}
