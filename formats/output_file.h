// The file a decode writes: the temporary beside the target
// (host/replace_file.h), through the descriptor its creation returned, filled
// in order through a buffer or at given offsets, with 64-bit offsets so that
// outputs past 2 GB work on 32-bit systems. Every failure is kept with the
// system's reason and the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OutputFile {
    int descriptor = -1;           // the temporary file's; it stays its owner's to close
    std::string target;            // named in messages
    std::vector<uint8_t> buffer;   // bytes not yet written, from position on
    size_t buffered = 0;
    int64_t position = 0;          // file offset of buffer[0]
    bool failed = false;
    std::string message;           // what failed
};

// Writes to descriptor, an empty file open for writing; capacity is the
// buffer's size and the most that ReserveBytes may ask for.
bool OpenOutputFile(OutputFile* file, int descriptor, const std::string& target, size_t capacity);

// Room for count bytes (at most the capacity) at the end of what was written,
// for the caller to fill at once; null after a failure.
uint8_t* ReserveBytes(OutputFile* file, size_t count);

bool AppendBytes(OutputFile* file, const void* bytes, size_t count);

// Writes count bytes at offset, after whatever is buffered. Appends continue
// where they left off.
bool WriteBytesAt(OutputFile* file, int64_t offset, const void* bytes, size_t count);

// Writes what is buffered; false when anything failed. The descriptor is
// left open.
bool FinishOutputFile(OutputFile* file);
