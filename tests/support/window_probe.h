// How the tests watch what the module does with windows, on both targets.
// Windows answers from user32 (window_probe_win32.cpp); on Linux the stand-in
// window manager answers from its own tables (window_probe_linux.cpp).
#pragma once

#include "context/platform.h"

// The process's main module, under which the module registers its class.
ModuleHandle ProbeMainModule();

// The procedure of a registered class, or null when no such class is registered.
WindowProcedure ProbeWindowClassProcedure(const char* className, ModuleHandle instance);

// Sends a message to a window of the calling thread and returns its result.
intptr_t ProbeSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The calling thread's last error, as GetLastError reports it (on Linux, what
// the stand-in's UnregisterHotKey left).
uint32_t ProbeLastError();
