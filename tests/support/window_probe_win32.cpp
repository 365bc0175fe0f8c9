/*
 * Answers the probes through the ANSI Win32 calls, casting between the module's handle types and
 * the Win32 ones.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/support/window_probe.h"

ModuleHandle ProbeMainModule()
{
    return GetModuleHandleA(nullptr);
}

WindowProcedure ProbeWindowClassProcedure(const char* className, ModuleHandle instance)
{
    WNDCLASSA windowClass = {};
    // On failure the procedure field holds nothing to report, so null stands for an unregistered
    // class.
    if (!GetClassInfoA(static_cast<HINSTANCE>(instance), className, &windowClass)) {
        return nullptr;
    }
    return reinterpret_cast<WindowProcedure>(windowClass.lpfnWndProc);
}

intptr_t ProbeSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

uint32_t ProbeLastError()
{
    return GetLastError();
}
