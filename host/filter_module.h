// The filter module, loaded at run time as the toolkit loads it: from the
// directory of the running program, its three operations found by ordinal
// (100, 101, 102) on Windows and by name on Linux.
//
// Lifetime: open the module once, make sessions of it (HostSession,
// wpg_host.h), and close it only after every one of its sessions is
// destroyed. A build with assertions (no NDEBUG) stops at a close while
// sessions live; without them the module is unloaded all the same, and a
// session's later calls fail with HOST_RC_NO_MODULE, as do those of a
// session made for a module that is not open. A close while another thread
// is inside a call is never safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace wpghost {

struct ModuleAccess;  // the library's own (host/module_operations.h)

class FilterModule {
public:
    FilterModule() = default;
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    void* handle = nullptr;  // the loaded library, null when not open
    std::string path;        // the file it was loaded from
    mutable std::atomic<int32_t> liveSessions{0};  // HostSession objects made for it, kept by them

private:
    friend struct ModuleAccess;
    // The three operations' addresses, typed by host/module_operations.h.
    using Operation = void (*)();
    Operation info_ = nullptr;
    Operation load_ = nullptr;
    Operation save_ = nullptr;
};

// Loads the module from directory, or when directory is empty from the
// program's own directory, else from the library folder beside the program's
// folder in an installed tree (../lib, or the install's library folder).
// False with a message when the module or one of its operations cannot be
// found.
bool OpenFilterModule(FilterModule* module, const std::string& directory, std::string* message);

// Unloads the module; nothing happens when it is not loaded. Every session of
// the module must be gone (see above).
void CloseFilterModule(FilterModule* module);

// The directory of the running program, with a trailing separator.
std::string ProgramDirectory();

}  // namespace wpghost
