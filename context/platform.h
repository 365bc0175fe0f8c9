// The platform calls the module makes, and nothing else of the platform.
//
// context/platform_win32.cpp implements them with the Windows API (kernel32,
// user32). On Linux the stand-in in linux/ implements them: a shared library
// of its own, as user32 is a module of its own, so that its window classes,
// windows and hot keys are process-wide whichever module asks.
#pragma once

#include <cstdint>

#include "context/abi.h"

typedef void* WindowHandle;
typedef void* ModuleHandle;
typedef intptr_t(STDCALL* WindowProcedure)(WindowHandle window, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam);

// Window messages and styles the hot-key window uses, with their Windows values.
constexpr uint32_t WINDOW_MESSAGE_CREATE = 0x0001;     // WM_CREATE
constexpr uint32_t WINDOW_MESSAGE_DESTROY = 0x0002;    // WM_DESTROY
constexpr uint32_t WINDOW_MESSAGE_NCCREATE = 0x0081;   // WM_NCCREATE
constexpr uint32_t WINDOW_MESSAGE_NCDESTROY = 0x0082;  // WM_NCDESTROY
constexpr uint32_t WINDOW_MESSAGE_HOTKEY = 0x0312;     // WM_HOTKEY
constexpr uint32_t WINDOW_STYLE_POPUP = 0x80000000u;   // WS_POPUP
constexpr uint32_t WINDOW_EX_STYLE_TOPMOST = 0x00000008u; // WS_EX_TOPMOST

extern "C" {

// Atomic increment and decrement of a 32-bit counter; each returns the new value.
int32_t STDCALL PlatformIncrement(volatile int32_t* counter);
int32_t STDCALL PlatformDecrement(volatile int32_t* counter);

// The calling thread's identifier, as the system numbers threads.
uint32_t STDCALL PlatformThreadId();

// Gives the rest of the calling thread's time slice to any thread that is
// ready to run (SwitchToThread, sched_yield); returns at once when none is.
void STDCALL PlatformYield();

// Takes the calling thread off the processor for about the given time even
// when no other thread is ready: nanosleep on Linux; Sleep on Windows, in
// whole milliseconds and at least one.
void STDCALL PlatformNap(uint32_t microseconds);

// The system's temporary directory into buffer (size bytes, zero-terminated);
// returns the length written, 0 on failure.
uint32_t STDCALL PlatformTempPath(uint32_t size, char* buffer);

// The process's main module: the program, not this library.
ModuleHandle STDCALL PlatformMainModule();

// Window classes: registration returns non-zero on success (0 when a class of
// that name is already registered for that instance).
uint32_t STDCALL PlatformRegisterWindowClass(const char* className, ModuleHandle instance,
                                             WindowProcedure procedure);
int32_t STDCALL PlatformUnregisterWindowClass(const char* className, ModuleHandle instance);

// CreateWindowExA with no title, parent, menu or creation data. The class's
// procedure receives WM_CREATE during the call; a result of -1 from it makes
// the creation fail, and the result is then null.
WindowHandle STDCALL PlatformCreateWindow(uint32_t exStyle, const char* className, uint32_t style,
                                          int32_t x, int32_t y, int32_t width, int32_t height,
                                          ModuleHandle instance);
int32_t STDCALL PlatformIsWindow(WindowHandle window);
int32_t STDCALL PlatformDestroyWindow(WindowHandle window);

// System-wide hot keys: a combination that is already held fails (0).
int32_t STDCALL PlatformRegisterHotKey(WindowHandle window, int32_t id, uint32_t modifiers,
                                       uint32_t virtualKey);
int32_t STDCALL PlatformUnregisterHotKey(WindowHandle window, int32_t id);

intptr_t STDCALL PlatformDefaultWindowProcedure(WindowHandle window, uint32_t message,
                                                uintptr_t wParam, intptr_t lParam);

}  // extern "C"
