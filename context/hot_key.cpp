/*
 * Ties one hot-key window to a thread's context. SetHotKey stores the key, modifiers and callback
 * there and then creates the window, whose procedure reads them back: on creation to register the
 * key, on a press to call the callback. The procedure finds the context through the calling
 * thread, which works because Windows delivers a window's messages on the thread that created it.
 */
#include "context/hot_key.h"

#include "common/result_codes.h"

namespace {

// The calling thread's context, or the shared fallback when it can have none.
ThreadContext* HotKeyContext()
{
    ThreadContext* context = ResolveThreadContext();
    return context != nullptr ? context : &fallbackContext;
}

}  // namespace

int32_t SetHotKey(int32_t virtualKey, uint32_t modifiers, HotKeyCallback callback, uintptr_t user)
{
    ThreadContext* context = HotKeyContext();
    if (virtualKey == 0 || callback == nullptr) {
        return DisarmHotKey(context);
    }
    // The handle may also be a stale one, left when the callback ended the window; DisarmHotKey
    // then just clears it, so its result is ignored here.
    if (context->hotKeyWindow != nullptr) {
        DisarmHotKey(context);
    }
    // These fields must be filled before the window is created, since WM_CREATE reads them.
    context->hotKeyVirtualKey = virtualKey;
    context->hotKeyModifiers = modifiers;
    context->hotKeyCallback = callback;
    context->hotKeyUser = user;
    // The window's WM_CREATE runs inside this call and registers the key.
    context->hotKeyWindow = PlatformCreateWindow(WINDOW_EX_STYLE_TOPMOST, HOTKEY_CLASS_NAME,
                                                 WINDOW_STYLE_POPUP, 0, 0, 20, 20,
                                                 PlatformMainModule());
    return context->hotKeyWindow != nullptr ? RC_OK : RC_HOTKEY_WINDOW_FAILED;
}

int32_t DisarmHotKey(ThreadContext* context)
{
    WindowHandle window = context->hotKeyWindow;
    if (window == nullptr || PlatformIsWindow(window) == 0) {
        context->hotKeyWindow = nullptr;
        return RC_HOTKEY_NOT_SET;
    }
    // The key is unregistered while its window still exists, because the registration is
    // identified by window and id.
    int32_t unregistered = PlatformUnregisterHotKey(window, HOTKEY_ID);
    PlatformDestroyWindow(window);
    context->hotKeyWindow = nullptr;
    return unregistered > 0 ? RC_OK : RC_HOTKEY_NOT_SET;
}

extern "C" intptr_t STDCALL HotKeyWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam)
{
    // Only these two messages look the context up: the messages of a window's
    // destruction must not, since a context's destruction sends them while it
    // holds contextLock.
    if (message == WINDOW_MESSAGE_CREATE) {
        ThreadContext* context = HotKeyContext();
        // A negative key such as -1 passes SetHotKey's non-zero test but is not registered here:
        // the window is made without a key, and a later disarm reports RC_HOTKEY_NOT_SET.
        if (context->hotKeyVirtualKey > 0 &&
            PlatformRegisterHotKey(window, HOTKEY_ID, context->hotKeyModifiers,
                                   static_cast<uint32_t>(context->hotKeyVirtualKey)) == 0) {
            return -1;  // the creation fails
        }
        return 0;
    }
    if (message == WINDOW_MESSAGE_HOTKEY) {
        ThreadContext* context = HotKeyContext();
        if (wParam == static_cast<uintptr_t>(HOTKEY_ID) && context->hotKeyCallback != nullptr) {
            if (context->hotKeyCallback(context->hotKeyVirtualKey, context->hotKeyModifiers,
                                        context->hotKeyUser) != 1) {
                PlatformDestroyWindow(window);
            }
        }
        return 0;
    }
    return PlatformDefaultWindowProcedure(window, message, wParam, lParam);
}

void RegisterHotKeyClass()
{
    PlatformRegisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule(), HotKeyWindowProc);
}

void UnregisterHotKeyClass()
{
    PlatformUnregisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule());
}
