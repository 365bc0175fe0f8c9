// What the stand-in window manager shows beyond the platform calls, for the
// tests: what GetClassInfoA and SendMessageA would tell on Windows.
#pragma once

#include "context/platform.h"

extern "C" {

// The procedure of a registered class, or null when there is no such class.
WindowProcedure STDCALL StandInWindowClassProcedure(const char* className, ModuleHandle instance);

// Calls the window's procedure with the message; 0 when it is no window.
intptr_t STDCALL StandInSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

// What GetLastError would tell after a failed PlatformUnregisterHotKey on
// this thread (the only call that sets it).
uint32_t STDCALL StandInLastError();

}  // extern "C"
