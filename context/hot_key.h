// The global hot-key service: a hidden top-most pop-up window of the class
// "KestGlobalHotKeyClass" that registers a system-wide hot key when it is
// created and calls the context's callback each time the key is pressed.
//
// Hot-key window of a context: none -> armed (SetHotKey made the window; the
// key is registered when the virtual key is above 0) -> none again through a
// disarm or the context's destruction. When the callback ends the window,
// hotKeyWindow keeps the stale handle until the next disarm, which clears it
// and reports RC_HOTKEY_NOT_SET.
#pragma once

#include <cstdint>

#include "context/platform.h"
#include "context/thread_context.h"

constexpr int32_t HOTKEY_ID = 555;
constexpr char HOTKEY_CLASS_NAME[] = "KestGlobalHotKeyClass";

// Arms the calling thread's hot key (virtualKey non-zero and a callback) or
// disarms it (anything else): 1, RC_HOTKEY_NOT_SET or RC_HOTKEY_WINDOW_FAILED.
int32_t SetHotKey(int32_t virtualKey, uint32_t modifiers, HotKeyCallback callback, uintptr_t user);

// Removes the given context's window: 1, or RC_HOTKEY_NOT_SET when there was
// none or unregistering the key failed (the window goes all the same).
int32_t DisarmHotKey(ThreadContext* context);

extern "C" intptr_t STDCALL HotKeyWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam);

// Register and unregister the class under the process's main module; neither
// reports failure (a class already registered is no error).
void RegisterHotKeyClass();
void UnregisterHotKeyClass();
