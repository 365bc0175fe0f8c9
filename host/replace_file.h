// Writing a file so that it is either complete or not there at all: the bytes
// go to a new temporary file beside the target, which replaces the target
// only once it is whole. An existing target is never shortened or damaged by
// a failure, and a new file never keeps an old file's tail.
//
// A target that is a symbolic link is written through: the temporary file
// goes beside the file the link leads to, which it replaces, keeping its
// permissions (and, for root, its owner). A target that exists and is not a
// regular file (a directory, a device) is never replaced. Every temporary
// file alive is listed, so that an interrupted program can remove them all
// (RemoveTemporariesForExit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wpghost {

struct FileOutcome {
    bool ok = true;
    std::string message;  // what failed, with the system's reason
};

// Creates a new, empty temporary file in the target's directory and stores
// its name in *temporary.
FileOutcome CreateTemporaryBeside(const std::string& target, std::string* temporary);

// Puts the temporary file in the target's place (replacing an existing one).
// On failure the temporary file is removed.
FileOutcome ReplaceWithTemporary(const std::string& temporary, const std::string& target);

void RemoveTemporary(const std::string& temporary);

// Writes bytes to target through a temporary file.
FileOutcome WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes);

// Reads a whole file; false with a message when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* message);

// From now on, ReplaceWithTemporary never replaces an existing file: it fails
// with "File exists" instead, in one step with the check (for the tool's -n).
void KeepExistingFiles(bool keep);

// Removes every temporary file still alive and keeps any other from being
// made or put in place until the process ends; for the handlers of SIGINT,
// SIGTERM, Ctrl-C and the like, which end the process right after.
void RemoveTemporariesForExit();

// Which file a name leads to, symbolic links followed: the device and inode
// (on Windows the volume and the file's index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Missing, Regular, Directory, Other };

struct FileFacts {
    FileKind kind = FileKind::Missing;
    bool writable = false;  // a regular file the program may write
    FileIdentity identity;  // when it exists
    int32_t error = 0;      // errno when the name could not be looked at (kind Missing)
};

// What the name leads to, symbolic links followed.
FileFacts LookAtFile(const std::string& path);

}  // namespace wpghost
