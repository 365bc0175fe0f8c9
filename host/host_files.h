// The host's own file functions, handed to the module in its settings
// snapshot: the kit runtime library's default functions on the real file
// system, with the open flags of context/file_functions.h (flags 0 reads;
// 0x2 reads and writes; 0x100 creates a missing file; nothing truncates
// unless 0x200 is given). Each function's user value points to the HostFiles
// of the calling session, which notes the last system error and counts the
// open handles.
//
// File names are UTF-8 on both targets. On Windows the host opens files
// itself, by their UTF-16 names, and the module, whose open takes 8-bit text,
// hands the UTF-8 name it was given back to the host's open; files are opened
// with delete sharing, so that a temporary file can be removed while another
// thread still writes it. Opening a directory fails with EISDIR everywhere.
//
// Reads go through a buffer of HOST_READ_BUFFER_SIZE bytes per handle that
// was opened with a HostFiles as user value (and without append): the
// module's reads of a byte or two at a time are served from it, the buffer
// is filled again as needed, reads of a whole buffer or more go straight to
// the system, and a seek that lands inside the buffered stretch (or asks for
// the position) makes no system call. Every call returns what it would
// return without the buffer (a read the system fails part way gives the
// bytes before the failure, and the failure at the next call). Writes go to
// the system at once, at the position the caller sees, and drop what the
// buffer held. A file changed through another handle while this one has its
// bytes buffered is not seen until the next fill; the module never does that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/thread_context.h"
#include "host/calling_convention.h"

namespace wpghost {

constexpr uint32_t HOST_READ_BUFFER_SIZE = 65536;

struct HostFileBuffer;  // one handle's buffered state (host_files.cpp)

struct HostFiles {
    int32_t lastError = 0;   // errno of the last failed call, 0 if none
    int32_t openHandles = 0; // handles opened through these functions and not closed
    bool buffered = true;    // false: handles opened from now on read unbuffered
    // Calls that reached the system's file functions, by kind.
    uint32_t systemReads = 0;
    uint32_t systemWrites = 0;
    uint32_t systemSeeks = 0;
    std::vector<HostFileBuffer*> buffers;  // of the handles open with a buffer

    HostFiles() = default;
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;
};

// Fills snapshot with the five functions, all with files as their user value,
// and the shared settings at their usual values; every other field is zero.
void FillHostSnapshot(ThreadContext* snapshot, HostFiles* files);

// The five functions, for direct use by the host. A write that moves fewer
// bytes than asked notes the system's reason (ENOSPC when it gives none).
int32_t WPGHOST_STDCALL HostOpen(const char* fileName, int32_t flags, int32_t mode, uintptr_t user);
uint32_t WPGHOST_STDCALL HostRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user);
uint32_t WPGHOST_STDCALL HostWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user);
int32_t WPGHOST_STDCALL HostSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user);
int32_t WPGHOST_STDCALL HostClose(int32_t handle, uintptr_t user);

// Fails when the file exists (with OPEN_CREATE), as the runtime's _O_EXCL.
constexpr int32_t OPEN_EXCLUSIVE = 0x0400;

// The system's text for an errno value.
std::string SystemErrorText(int32_t error);

#if defined(_WIN32)
// UTF-8 and UTF-16 text; invalid sequences become U+FFFD.
std::wstring WideText(const std::string& text);
std::string Utf8Text(const std::wstring& text);

// The errno value for a Windows error code about path (ERROR_ACCESS_DENIED
// on a directory is EISDIR).
int32_t ErrnoOfWindowsError(uint32_t error, const std::wstring& path);
#endif

}  // namespace wpghost
