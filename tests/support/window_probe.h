// How the tests watch what the module does with windows, on both targets.
// Windows answers from user32 (window_probe_win32.cpp); on Linux the stand-in
// window manager answers from its own tables.
#pragma once

#include "context/platform.h"

extern "C" {

// The procedure of a registered class, or null when no such class is registered.
WindowProcedure STDCALL PlatformWindowClassProcedure(const char* className, ModuleHandle instance);

// Sends a message to a window of the calling thread and returns its result.
intptr_t STDCALL PlatformSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

}  // extern "C"
