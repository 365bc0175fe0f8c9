// An in-memory file system behind the five file functions, for the tests and
// the fuzz targets: named files as byte vectors, a log of every call with its
// arguments, counts of opens and closes, and knobs that make calls fail or
// fall short. It does not depend on GoogleTest.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/byte_stream.h"
#include "context/thread_context.h"

enum class FileCallKind { Open, Read, Write, Seek, Close };

struct FileCall {
    FileCallKind kind;
    int32_t handle;     // the handle passed, or for Open the handle returned
    std::string name;   // Open: the file name
    int32_t flags;      // Open: flags; Seek: offset
    int32_t mode;       // Open: mode; Seek: origin
    uint32_t count;     // Read, Write: bytes asked for
    uint32_t result;    // Read, Write: bytes moved; Seek: position
    int64_t position;   // Read, Write: position before the call
    uintptr_t user;
};

class MemoryFiles {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<FileCall> calls;
    bool logCalls = true;       // false: keep no log (the fuzz targets make many calls)
    int32_t opens = 0;          // opens through OpenFn that gave a handle
    int32_t closes = 0;         // closes through CloseFn of an open handle

    // Knobs.
    bool failOpen = false;
    uint32_t maxReadBytes = UINT32_MAX;   // reads move at most this many bytes...
    uint32_t limitReadsFrom = 0;          // ...when they ask for at least this many
    uint32_t readResultOverride = 0;      // non-zero: every read reports this count and moves nothing
    int64_t writeBudget = -1;             // bytes writes still take before falling short; -1: no limit
    int32_t writeFailAt = -1;             // index of the write call (0-based) that stores only
    uint32_t writeFailStores = 0;         //   this many bytes (0: nothing) of what it was given
    uint32_t writeFailResult = 0;         //   and reports this count; -1: no such call
    int32_t seekAnswerAt = -1;            // index of the seek call (0-based) that does not move
    int32_t seekAnswer = -1;              //   and reports this position; -1: no such call

    // Called when the functions are misused: a handle that is not open, or
    // (under AddressSanitizer) a buffer that does not hold the count given.
    // Unset, such a call simply fails.
    void (*misuse)(const char* what) = nullptr;

    // A settings snapshot whose file functions are this file system's. The
    // user values are this object's address plus 0 (open) to 4 (close), so
    // each function's value differs from the others'.
    ThreadContext Snapshot() const;

    // The codec's byte stream on an open handle: reads, writes and seeks go
    // to the same functions, logged the same way, with the user values of
    // Snapshot().
    ByteStream Stream(int32_t handle);

    // Direct use, as a host opens a file before it calls describe.
    int32_t Open(const std::string& name);
    void Close(int32_t handle);
    void SeekTo(int32_t handle, int64_t position);
    bool IsOpen(int32_t handle) const;
    int32_t OpenHandles() const;
    size_t CountCalls(FileCallKind kind) const;
    const std::vector<uint8_t>& File(const std::string& name) { return files[name]; }

    // The five functions, stdcall, taking the user values of Snapshot().
    static int32_t STDCALL OpenFn(const char* name, int32_t flags, int32_t mode, uintptr_t user);
    static uint32_t STDCALL ReadFn(int32_t handle, void* buffer, uint32_t count, uintptr_t user);
    static uint32_t STDCALL WriteFn(int32_t handle, const void* buffer, uint32_t count,
                                    uintptr_t user);
    static int32_t STDCALL SeekFn(int32_t handle, int32_t offset, int32_t origin, uintptr_t user);
    static int32_t STDCALL CloseFn(int32_t handle, uintptr_t user);

private:
    struct OpenFile {
        std::string name;
        int64_t position;
        bool open;
    };
    std::vector<OpenFile> handles_;
    int32_t writeCalls_ = 0;
    int32_t seekCalls_ = 0;

    static MemoryFiles* FromUser(uintptr_t user, uintptr_t offset);
    OpenFile* Find(int32_t handle);
    // The open file behind a handle; null (and misuse reported) when it is not open.
    OpenFile* Expect(int32_t handle, const char* what);
    void CheckBuffer(const void* buffer, uint32_t count, const char* what);
    void Log(const FileCall& call);
};

constexpr int32_t FIRST_MEMORY_HANDLE = 3;
