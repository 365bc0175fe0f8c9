// Writing a file so that it is either complete or not there at all: the bytes
// go to a new temporary file beside the target, which replaces the target
// only once it is whole. An existing target is never shortened or damaged by
// a failure, and a new file never keeps an old file's tail.
//
// The temporary file is created exclusively, readable by its owner only, or,
// when it is to replace a file, with that file's mode (and, for root, its
// owner) set on the descriptor before any byte is written; it is written
// through that descriptor and never opened again by name. How it replaces
// the target (keep an existing one, replace a read-only one, flush to disk)
// is the caller's ReplacePolicy.
//
// A target that is a symbolic link is written through, the temporary file
// going beside the file the link leads to, but only where the system's rule
// for links in shared folders allows it: the link is the caller's, or its
// folder is not both sticky and world-writable, or the link's owner owns the
// folder. Otherwise the write is refused. A target that exists and is not a
// regular file (a directory, a device) is never replaced.
//
// Every temporary file alive is listed, so that an interrupted program can
// remove them all (RemoveTemporariesForExit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/replace_policy.h"

namespace wpghost {

struct FileOutcome {
    bool ok = true;
    std::string message;  // what failed, with the system's reason
};

struct TemporaryFile {
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();  // removes a temporary file never put in place

    std::string name;      // the temporary file; empty when there is none
    std::string target;    // the file it is to replace, links followed
    int descriptor = -1;   // open for reading and writing until put in place
    bool targetMode = false;  // has the existing target's mode (and owner)
};

// Creates a new, empty temporary file beside target (beside the file a link
// leads to) and keeps it open in *temporary.
FileOutcome CreateTemporaryBeside(const std::string& target, TemporaryFile* temporary);

// Puts the temporary file in the target's place (target is the name the user
// gave, for messages) and closes it. On failure the temporary file is removed.
FileOutcome ReplaceWithTemporary(TemporaryFile* temporary, const std::string& target,
                                 const ReplacePolicy& policy);

// Closes and removes the temporary file; nothing when there is none.
void RemoveTemporary(TemporaryFile* temporary);

// Writes bytes to target through a temporary file.
FileOutcome WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes,
                           const ReplacePolicy& policy = ReplacePolicy{});

// Reads a whole file; false with a message when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* message);


}  // namespace wpghost
