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
// releases every slot, except when the process is ending (reserved non-null):
// the system has then stopped the other threads, maybe one holding the
// registry's lock, and reclaims the memory itself. A thread detach releases
// the thread's entries. Always returns 1.
extern "C" int32_t STDCALL DllMain(ModuleHandle module, uint32_t reason, void* reserved);
