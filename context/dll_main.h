// The module's attach and detach entry, exported as DllMain (ordinal 1).
#pragma once

#include <cstdint>

#include "context/abi.h"
#include "context/platform.h"

// Notification reasons, with the values of DLL_PROCESS_DETACH and the rest.
constexpr uint32_t MODULE_PROCESS_DETACH = 0;
constexpr uint32_t MODULE_PROCESS_ATTACH = 1;
constexpr uint32_t MODULE_THREAD_ATTACH = 2;
constexpr uint32_t MODULE_THREAD_DETACH = 3;

// Process attaches only count; the process detach that balances the last one
// releases every slot, unless it comes while the process is ending (reserved
// non-null): then the other threads may be stopped inside the module, one
// perhaps holding the registry's lock, and the system reclaims the memory
// itself. A thread detach releases the thread's entries. Always returns 1.
extern "C" int32_t STDCALL DllMain(ModuleHandle module, uint32_t reason, void* reserved);
