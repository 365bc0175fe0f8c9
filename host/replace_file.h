// Writing a file so that it is either complete or not there at all: the bytes
// go to a new temporary file beside the target, which replaces the target
// only once it is whole. An existing target is never shortened or damaged by
// a failure, and a new file never keeps an old file's tail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
