// Buffered reading of an input file, or of bytes in memory (the fuzz
// targets, the tests), with seeks to any offset. Files of any size: offsets
// are 64 bits wide also on 32-bit builds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ByteInput {
    ByteInput() = default;
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;
    ~ByteInput();

    std::FILE* file = nullptr;
    const uint8_t* memory = nullptr;  // or the bytes themselves
    uint64_t memorySize = 0;
    std::vector<uint8_t> buffer;
    uint64_t bufferStart = 0;  // offset of buffer[0]
    size_t at = 0;             // next byte in buffer
    size_t end = 0;            // bytes in buffer
    bool failed = false;       // the system refused a read or a seek
};

// False with a message naming the file when it cannot be opened.
bool OpenByteInput(ByteInput* input, const std::string& path, std::string* message);
void MemoryByteInput(ByteInput* input, const uint8_t* data, size_t size);

// Closes the file, if any; the input then reads nothing.
void CloseByteInput(ByteInput* input);

// Up to count bytes; fewer at the end of the input (or after a failure).
size_t ReadBytes(ByteInput* input, uint8_t* out, size_t count);

// The next byte, or -1 at the end.
inline int ReadByte(ByteInput* input)
{
    if (input->at < input->end) {
        return input->buffer[input->at++];
    }
    uint8_t byte;
    return ReadBytes(input, &byte, 1) == 1 ? byte : -1;
}

// Moves to offset; the next read starts there. False when the system
// refuses the seek (an offset past the end is reached by reading nothing).
bool SeekBytes(ByteInput* input, uint64_t offset);

uint64_t BytePosition(const ByteInput* input);

// The first bytes of the input (at most count), leaving the position at 0.
std::vector<uint8_t> PeekStart(ByteInput* input, size_t count);
