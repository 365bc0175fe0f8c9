// The part of the Windows loader that the Linux stand-in plays: it delivers a
// module's attach and detach notifications, one at a time, as the loader lock
// does on Windows.
//
// - process attach: when the module announces itself (its load), once;
// - process detach: when the module is unloaded: at dlclose with reserved
//   null, and during exit() (main returned, or exit called) with reserved
//   non-null, as Windows passes when the process ends. Unlike Windows, the
//   other threads still run then, perhaps inside the module; a module that
//   releases nothing on that detach is safe from them. Exit is recognised
//   for modules loaded after main started, as hosts load filter modules; one
//   linked to the program attaches before the C library can tell the two
//   apart (module_loader.cpp), and gets a null reserved at exit too;
// - thread detach: when a thread that used the module ends, before
//   pthread_join on it returns. A thread counts as having used the module once
//   it asked for its thread identifier (every registry operation does).
#pragma once

#include <cstdint>

#include "context/dll_main.h"
#include "context/platform.h"

extern "C" {

typedef int32_t(STDCALL* ModuleEntryPoint)(ModuleHandle module, uint32_t reason, void* reserved);

// Sends the process attach and keeps the module on the list that receives
// thread detaches.
void STDCALL StandInAttachModule(ModuleEntryPoint entry, ModuleHandle module);

// Takes the module off the list and sends the process detach, its reserved
// argument non-null when the process is ending.
void STDCALL StandInDetachModule(ModuleEntryPoint entry, ModuleHandle module);

}  // extern "C"
