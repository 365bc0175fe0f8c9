// The file functions a thread context holds, and the host redirects. Each
// receives its user value as an extra last argument.
//
// Open flags and modes follow the Windows run-time library's low-level open:
// flags 0 opens an existing file for reading only, 0x2 for reading and
// writing, 0x100 creates a missing file (0x200 would truncate; the module never
// asks for it); a created file's mode is 0x100 readable, 0x80 writable.
#pragma once

#include <cstdint>

#include "context/abi.h"

constexpr int32_t OPEN_READ_ONLY = 0x0000;
constexpr int32_t OPEN_READ_WRITE = 0x0002;
constexpr int32_t OPEN_CREATE = 0x0100;
constexpr int32_t OPEN_TRUNCATE = 0x0200;
constexpr int32_t MODE_WRITABLE = 0x0080;
constexpr int32_t MODE_READABLE = 0x0100;

constexpr int32_t SEEK_FROM_START = 0;
constexpr int32_t SEEK_FROM_CURRENT = 1;

constexpr int32_t INVALID_FILE_HANDLE = -1;

extern "C" {
typedef int32_t(STDCALL* OpenFunction)(const char* fileName, int32_t flags, int32_t mode,
                                       uintptr_t user);
typedef uint32_t(STDCALL* ReadFunction)(int32_t handle, void* buffer, uint32_t count,
                                        uintptr_t user);
typedef uint32_t(STDCALL* WriteFunction)(int32_t handle, const void* buffer, uint32_t count,
                                         uintptr_t user);
typedef int32_t(STDCALL* SeekFunction)(int32_t handle, int32_t offset, int32_t origin,
                                       uintptr_t user);
typedef int32_t(STDCALL* CloseFunction)(int32_t handle, uintptr_t user);
}
