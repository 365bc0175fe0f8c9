// The window manager stand-in: just what the hot-key window needs, with the
// behaviour of user32 in those respects.
//
// - window classes keyed by name (compared without case, as Windows does) and
//   instance; a class that still has windows cannot be unregistered;
// - windows that receive WM_NCCREATE and WM_CREATE synchronously during their
//   creation, which fails when WM_CREATE returns -1, and WM_DESTROY and
//   WM_NCDESTROY while they are destroyed; only the creating thread may
//   destroy a window, and its hot keys go with it;
// - a process-wide hot-key table in which a combination already held fails;
//   only the thread that owns a window may unregister its hot keys (Windows
//   refuses others with ERROR_WINDOW_OF_OTHER_THREAD, and the key stays held);
// - messages sent directly to a window's procedure, on the calling thread.
//
// No lock is held while a window procedure runs: procedures call back in.
// Once the tables are gone (the library's destructor, at its unload or at
// exit) every call fails as for an unknown class or window: threads that
// still run at exit may call in after that.
#include <strings.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "context/platform.h"
#include "linux/window_inspection.h"

namespace {

constexpr uint32_t MODIFIER_NOREPEAT = 0x4000;  // MOD_NOREPEAT: not part of the combination

// The errors UnregisterHotKey leaves for GetLastError, with their Windows values.
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr uint32_t ERROR_HOTKEY_NOT_REGISTERED = 1419;
thread_local uint32_t lastError = 0;

struct WindowClass {
    std::string name;
    ModuleHandle instance;
    WindowProcedure procedure;
    uint32_t atom;
};

struct Window {
    uintptr_t handle;
    std::string className;
    ModuleHandle instance;
    WindowProcedure procedure;
    uint32_t thread;
    bool destroying;
};

struct HotKey {
    WindowHandle window;
    uint32_t thread;  // owner of a hot key registered without a window
    int32_t id;
    uint32_t modifiers;
    uint32_t virtualKey;
};

struct Tables {
    std::vector<WindowClass> classes;
    std::vector<Window> windows;
    std::vector<HotKey> hotKeys;
    uint32_t nextAtom = 0xC000;
    uintptr_t nextWindow = 0x10000;
};

// The tables go with the library's own destructor, not with the static
// destructors: a module may unregister its class from its own unload, after
// the static destructors have run. The loader finalizes the modules that use
// this library before the library itself. tableLock guards the pointer and
// the tables; it is trivially destructible, so usable to the very end.
std::mutex tableLock;
Tables* tables = new Tables;  // null once freed

__attribute__((destructor)) void FreeTables()
{
    std::lock_guard<std::mutex> guard(tableLock);
    delete tables;
    tables = nullptr;
}

bool SameClass(const std::string& name, ModuleHandle instance, const char* otherName,
               ModuleHandle otherInstance)
{
    return instance == otherInstance && strcasecmp(name.c_str(), otherName) == 0;
}

// The lookups below run under tableLock, with the tables there.
WindowClass* FindClass(Tables& t, const char* name, ModuleHandle instance)
{
    for (WindowClass& windowClass : t.classes) {
        if (SameClass(windowClass.name, windowClass.instance, name, instance)) {
            return &windowClass;
        }
    }
    return nullptr;
}

Window* FindWindow(Tables& t, WindowHandle window)
{
    for (Window& entry : t.windows) {
        if (entry.handle == reinterpret_cast<uintptr_t>(window)) {
            return &entry;
        }
    }
    return nullptr;
}

WindowProcedure ProcedureOf(WindowHandle window)
{
    std::lock_guard<std::mutex> guard(tableLock);
    Window* entry = tables != nullptr ? FindWindow(*tables, window) : nullptr;
    return entry != nullptr ? entry->procedure : nullptr;
}

// Sends the destruction messages, then forgets the window and its hot keys.
void FinishWindow(WindowHandle window, WindowProcedure procedure)
{
    procedure(window, WINDOW_MESSAGE_DESTROY, 0, 0);
    procedure(window, WINDOW_MESSAGE_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(tableLock);
    if (tables == nullptr) {
        return;
    }
    std::vector<HotKey>& hotKeys = tables->hotKeys;
    for (size_t i = 0; i < hotKeys.size();) {
        if (hotKeys[i].window == window) {
            hotKeys.erase(hotKeys.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    std::vector<Window>& windows = tables->windows;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].handle == reinterpret_cast<uintptr_t>(window)) {
            windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

}  // namespace

extern "C" {

uint32_t STDCALL PlatformRegisterWindowClass(const char* className, ModuleHandle instance,
                                             WindowProcedure procedure)
{
    std::lock_guard<std::mutex> guard(tableLock);
    if (tables == nullptr || className == nullptr || procedure == nullptr ||
        FindClass(*tables, className, instance) != nullptr) {
        return 0;
    }
    tables->classes.push_back({className, instance, procedure, tables->nextAtom++});
    return tables->classes.back().atom;
}

int32_t STDCALL PlatformUnregisterWindowClass(const char* className, ModuleHandle instance)
{
    std::lock_guard<std::mutex> guard(tableLock);
    if (tables == nullptr || className == nullptr) {
        return 0;
    }
    std::vector<WindowClass>& classes = tables->classes;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (SameClass(classes[i].name, classes[i].instance, className, instance)) {
            for (const Window& window : tables->windows) {
                if (SameClass(window.className, window.instance, className, instance)) {
                    return 0;  // the class still has windows
                }
            }
            classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(i));
            return 1;
        }
    }
    return 0;
}

WindowProcedure STDCALL StandInWindowClassProcedure(const char* className, ModuleHandle instance)
{
    std::lock_guard<std::mutex> guard(tableLock);
    WindowClass* windowClass =
        tables != nullptr && className != nullptr ? FindClass(*tables, className, instance) : nullptr;
    return windowClass != nullptr ? windowClass->procedure : nullptr;
}

WindowHandle STDCALL PlatformCreateWindow(uint32_t, const char* className, uint32_t, int32_t,
                                          int32_t, int32_t, int32_t, ModuleHandle instance)
{
    WindowHandle window;
    WindowProcedure procedure;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        WindowClass* windowClass = tables != nullptr && className != nullptr
                                       ? FindClass(*tables, className, instance)
                                       : nullptr;
        if (windowClass == nullptr) {
            return nullptr;
        }
        procedure = windowClass->procedure;
        window = reinterpret_cast<WindowHandle>(tables->nextWindow);
        tables->nextWindow += 2;
        tables->windows.push_back({reinterpret_cast<uintptr_t>(window), windowClass->name,
                                   instance, procedure, PlatformThreadId(), false});
    }
    if (procedure(window, WINDOW_MESSAGE_NCCREATE, 0, 0) == 0) {
        FinishWindow(window, procedure);
        return nullptr;
    }
    if (procedure(window, WINDOW_MESSAGE_CREATE, 0, 0) == -1) {
        FinishWindow(window, procedure);
        return nullptr;
    }
    return window;
}

int32_t STDCALL PlatformIsWindow(WindowHandle window)
{
    std::lock_guard<std::mutex> guard(tableLock);
    return tables != nullptr && FindWindow(*tables, window) != nullptr ? 1 : 0;
}

int32_t STDCALL PlatformDestroyWindow(WindowHandle window)
{
    WindowProcedure procedure;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        Window* entry = tables != nullptr ? FindWindow(*tables, window) : nullptr;
        if (entry == nullptr || entry->destroying || entry->thread != PlatformThreadId()) {
            return 0;
        }
        entry->destroying = true;
        procedure = entry->procedure;
    }
    FinishWindow(window, procedure);
    return 1;
}

int32_t STDCALL PlatformRegisterHotKey(WindowHandle window, int32_t id, uint32_t modifiers,
                                       uint32_t virtualKey)
{
    std::lock_guard<std::mutex> guard(tableLock);
    if (tables == nullptr) {
        return 0;
    }
    uint32_t thread = PlatformThreadId();
    if (window != nullptr) {
        Window* entry = FindWindow(*tables, window);
        if (entry == nullptr || entry->thread != thread) {
            return 0;
        }
    }
    uint32_t combination = modifiers & ~MODIFIER_NOREPEAT;
    for (const HotKey& hotKey : tables->hotKeys) {
        bool sameOwner = hotKey.window == window && (window != nullptr || hotKey.thread == thread);
        if ((sameOwner && hotKey.id == id) ||
            ((hotKey.modifiers & ~MODIFIER_NOREPEAT) == combination &&
             hotKey.virtualKey == virtualKey)) {
            return 0;
        }
    }
    tables->hotKeys.push_back({window, thread, id, modifiers, virtualKey});
    return 1;
}

int32_t STDCALL PlatformUnregisterHotKey(WindowHandle window, int32_t id)
{
    std::lock_guard<std::mutex> guard(tableLock);
    if (tables == nullptr) {
        lastError = ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    uint32_t thread = PlatformThreadId();
    if (window != nullptr) {
        Window* entry = FindWindow(*tables, window);
        if (entry == nullptr) {
            lastError = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        if (entry->thread != thread) {
            lastError = ERROR_WINDOW_OF_OTHER_THREAD;  // its keys stay held
            return 0;
        }
    }
    std::vector<HotKey>& hotKeys = tables->hotKeys;
    for (size_t i = 0; i < hotKeys.size(); ++i) {
        const HotKey& hotKey = hotKeys[i];
        if (hotKey.window == window && hotKey.id == id &&
            (window != nullptr || hotKey.thread == thread)) {
            hotKeys.erase(hotKeys.begin() + static_cast<std::ptrdiff_t>(i));
            return 1;
        }
    }
    lastError = ERROR_HOTKEY_NOT_REGISTERED;
    return 0;
}

uint32_t STDCALL StandInLastError()
{
    return lastError;
}

intptr_t STDCALL PlatformDefaultWindowProcedure(WindowHandle, uint32_t message, uintptr_t,
                                                intptr_t)
{
    return message == WINDOW_MESSAGE_NCCREATE ? 1 : 0;
}

intptr_t STDCALL StandInSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam)
{
    WindowProcedure procedure = ProcedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

}  // extern "C"
