// In-memory files behind the five file functions, for the fuzz targets:
// named byte vectors, handles with positions, counts of what the module
// opened and closed, a write budget that makes writes fall short, and a limit
// that makes block reads deliver less than asked.
//
// Every call checks its arguments the way a strict host would: a handle that
// is not open, or a buffer that does not hold the count asked for (under
// AddressSanitizer), fails the fuzz run at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "context/thread_context.h"

struct FuzzFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    int64_t writeBudget = -1;  // bytes the writes still take; -1: no limit
    // Reads of more than 16 bytes (the row decoder's fills, not the header
    // reader's fields) move at most this many, as a pipe might.
    uint32_t blockReadLimit = UINT32_MAX;
    int32_t opens = 0;         // successful opens through OpenFn
    int32_t closes = 0;        // closes through CloseFn

    // A settings snapshot whose file functions are these, with this object
    // as every user value.
    ThreadContext Snapshot();

    // Opens a file directly, as a host does before it calls describe. Not
    // counted in opens.
    int32_t Open(const std::string& name);
    void Close(int32_t handle);
    void SeekTo(int32_t handle, int64_t position);
    bool IsOpen(int32_t handle) const;
    int32_t OpenHandles() const;

    struct Handle {
        std::string name;
        int64_t position;
        bool open;
    };
    std::vector<Handle> handles;
};

extern "C" {
int32_t STDCALL FuzzOpen(const char* name, int32_t flags, int32_t mode, uintptr_t user);
uint32_t STDCALL FuzzRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user);
uint32_t STDCALL FuzzWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user);
int32_t STDCALL FuzzSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user);
int32_t STDCALL FuzzClose(int32_t handle, uintptr_t user);
}
