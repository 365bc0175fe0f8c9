// The platform calls on Windows: thin forwards to kernel32 and user32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "context/platform.h"

// The counter functions below reinterpret an int32_t pointer as a LONG pointer, which needs both
// types to have the same size.
static_assert(sizeof(LONG) == sizeof(int32_t));

extern "C" {

// Returns the value after the increment; AcquireSpinLock depends on this, as a result of 1 means
// the caller now holds the lock.
int32_t STDCALL PlatformIncrement(volatile int32_t* counter)
{
    return InterlockedIncrement(reinterpret_cast<volatile LONG*>(counter));
}

int32_t STDCALL PlatformDecrement(volatile int32_t* counter)
{
    return InterlockedDecrement(reinterpret_cast<volatile LONG*>(counter));
}

uint32_t STDCALL PlatformThreadId()
{
    return GetCurrentThreadId();
}

void STDCALL PlatformYield()
{
    SwitchToThread();
}

void STDCALL PlatformNap(uint32_t microseconds)
{
    // Whole milliseconds, rounded down but never 0, because Sleep(0) may return at once: 50
    // microseconds become 1 ms, 2500 become 2 ms.
    Sleep(microseconds < 1000 ? 1 : microseconds / 1000);
}

uint32_t STDCALL PlatformTempPath(uint32_t size, char* buffer)
{
    return GetTempPathA(size, buffer);
}

ModuleHandle STDCALL PlatformMainModule()
{
    // A null name gives the handle of the program's executable. The call adds no reference, so the
    // handle must not be freed.
    return GetModuleHandleA(nullptr);
}

uint32_t STDCALL PlatformRegisterWindowClass(const char* className, ModuleHandle instance,
                                             WindowProcedure procedure)
{
    // The fields left at zero give the class no icon, cursor, background brush or menu.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(procedure);
    windowClass.hInstance = static_cast<HINSTANCE>(instance);
    windowClass.lpszClassName = className;
    // The class atom is returned, which is 0 on failure.
    return RegisterClassA(&windowClass);
}

int32_t STDCALL PlatformUnregisterWindowClass(const char* className, ModuleHandle instance)
{
    return UnregisterClassA(className, static_cast<HINSTANCE>(instance));
}

WindowHandle STDCALL PlatformCreateWindow(uint32_t exStyle, const char* className, uint32_t style,
                                          int32_t x, int32_t y, int32_t width, int32_t height,
                                          ModuleHandle instance)
{
    // The style is passed on as given, so without WS_VISIBLE the window stays hidden.
    return CreateWindowExA(exStyle, className, nullptr, style, x, y, width, height, nullptr,
                           nullptr, static_cast<HINSTANCE>(instance), nullptr);
}

int32_t STDCALL PlatformIsWindow(WindowHandle window)
{
    return IsWindow(static_cast<HWND>(window));
}

int32_t STDCALL PlatformDestroyWindow(WindowHandle window)
{
    // WM_DESTROY and WM_NCDESTROY reach the window's procedure before this returns. Windows lets
    // only the creating thread destroy a window.
    return DestroyWindow(static_cast<HWND>(window));
}

int32_t STDCALL PlatformRegisterHotKey(WindowHandle window, int32_t id, uint32_t modifiers,
                                       uint32_t virtualKey)
{
    // Windows refuses a window that another thread created, so this must run on the window's own
    // thread.
    return RegisterHotKey(static_cast<HWND>(window), id, modifiers, virtualKey);
}

int32_t STDCALL PlatformUnregisterHotKey(WindowHandle window, int32_t id)
{
    return UnregisterHotKey(static_cast<HWND>(window), id);
}

intptr_t STDCALL PlatformDefaultWindowProcedure(WindowHandle window, uint32_t message,
                                                uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}

}  // extern "C"
