// The hot-key window: arming, the key's messages, disarming.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "context/dll_main.h"
#include "common/result_codes.h"
#include "tests/support/context_fixture.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// The virtual key code of a letter is its upper-case ASCII code.
constexpr int32_t KEY_Q = 0x51;
constexpr uint32_t CTRL_ALT_SHIFT = 0x0007;  // MOD_ALT | MOD_CONTROL | MOD_SHIFT

// What one call of the callback was given. The record is kept at file scope because the callback
// is a plain function with no object to write to.
struct CallbackCall {
    int32_t virtualKey;
    uint32_t modifiers;
    uintptr_t user;
};
std::vector<CallbackCall> callbackCalls;
// What RecordHotKey answers next: 1 keeps the window, and a test sets something else to have the
// window end itself.
int32_t callbackResult = 1;

// Records the call before answering, so the call that ends the window is counted too.
int32_t STDCALL RecordHotKey(int32_t virtualKey, uint32_t modifiers, uintptr_t user)
{
    callbackCalls.push_back({virtualKey, modifiers, user});
    return callbackResult;
}

// Whether some other owner could take the combination now.
bool CombinationFree(uint32_t modifiers, int32_t virtualKey)
{
    // Tries the registration itself, because a combination can have one owner at a time. A success
    // is given back at once under the same identifier, so the probe leaves the key as it found it.
    if (PlatformRegisterHotKey(nullptr, 7, modifiers, static_cast<uint32_t>(virtualKey)) == 0) {
        return false;
    }
    PlatformUnregisterHotKey(nullptr, 7);
    return true;
}

// Delivers the message directly, with no key pressed, and gives back the window procedure's
// answer. The last argument is 0, so the key and modifiers that the callback reports cannot come
// from the message; they must be what the arming stored.
intptr_t Press(WindowHandle window, uintptr_t id = HOTKEY_ID)
{
    return ProbeSendMessage(window, WINDOW_MESSAGE_HOTKEY, id, 0);
}

// Resets the recorded calls and the answer before each test, since both outlive the fixture
// object.
class HotKeyTest : public ContextFixture {
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        callbackCalls.clear();
        callbackResult = 1;
    }
};

// A zero key and a missing callback are each taken as a request to disarm, whatever the other
// arguments are. With no window there, both report that nothing was set.
TEST_F(HotKeyTest, DisarmWithoutWindowReportsNotSet)
{
    EXPECT_EQ(SetHotKey(0, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_HOTKEY_NOT_SET);
    EXPECT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, nullptr, 0), RC_HOTKEY_NOT_SET);
}

TEST_F(HotKeyTest, ArmedKeyCallsBackUntilTheCallbackEndsIt)
{
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0xBEEF), RC_OK);
    // Kept for the whole test, so that the checks after the window has ended read the field of the
    // same context.
    ThreadContext* context = CurrentThreadContext();
    WindowHandle window = context->hotKeyWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PlatformIsWindow(window));
    EXPECT_FALSE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q)) << "the key was not registered";

    // Another identifier calls nothing.
    EXPECT_EQ(Press(window, HOTKEY_ID + 1), 0);
    EXPECT_TRUE(callbackCalls.empty());

    // Result 1 keeps the window.
    EXPECT_EQ(Press(window), 0);
    ASSERT_EQ(callbackCalls.size(), 1u);
    EXPECT_EQ(callbackCalls[0].virtualKey, KEY_Q);
    EXPECT_EQ(callbackCalls[0].modifiers, CTRL_ALT_SHIFT);
    EXPECT_EQ(callbackCalls[0].user, 0xBEEFu);
    EXPECT_TRUE(PlatformIsWindow(window));

    // Any other result ends it; the handle stays until the next disarm.
    callbackResult = 0;
    EXPECT_EQ(Press(window), 0);
    EXPECT_EQ(callbackCalls.size(), 2u);
    EXPECT_FALSE(PlatformIsWindow(window));
    // The handle is stale here and is compared as a value only.
    EXPECT_EQ(context->hotKeyWindow, window);
    EXPECT_TRUE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q));
    // The window has already let the key go, so this disarm finds nothing to unregister and says
    // so, but it still clears the stale handle.
    EXPECT_EQ(SetHotKey(0, 0, nullptr, 0), RC_HOTKEY_NOT_SET);
    EXPECT_EQ(context->hotKeyWindow, nullptr);
}

// The zero key alone asks for the disarm, although a callback is given. In contrast to a window
// that ended itself, the key is still registered here, so the result is RC_OK.
TEST_F(HotKeyTest, DisarmUnregistersTheKeyAndDestroysTheWindow)
{
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
    WindowHandle window = CurrentThreadContext()->hotKeyWindow;
    EXPECT_EQ(SetHotKey(0, 0, RecordHotKey, 0), RC_OK);
    EXPECT_FALSE(PlatformIsWindow(window));
    EXPECT_EQ(CurrentThreadContext()->hotKeyWindow, nullptr);
    EXPECT_TRUE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q));
}

TEST_F(HotKeyTest, WithoutCallbackTheKeyCallsNothing)
{
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
    ThreadContext* context = CurrentThreadContext();
    // Cleared behind the module's back: passing a null callback to SetHotKey would disarm instead
    // of arming without one.
    context->hotKeyCallback = nullptr;
    EXPECT_EQ(Press(context->hotKeyWindow), 0);
    EXPECT_TRUE(PlatformIsWindow(context->hotKeyWindow));
    EXPECT_TRUE(callbackCalls.empty());
    EXPECT_EQ(DisarmHotKey(context), RC_OK);
}

// Zero is the value that disarms, so -1 goes down the arming path and gets a window, but no key is
// registered for it.
TEST_F(HotKeyTest, NegativeVirtualKeyMakesAWindowWithoutKey)
{
    ASSERT_EQ(SetHotKey(-1, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
    WindowHandle window = CurrentThreadContext()->hotKeyWindow;
    EXPECT_TRUE(PlatformIsWindow(window));
    // Nothing to unregister: the disarm says so, and removes the window all the same.
    EXPECT_EQ(SetHotKey(0, 0, nullptr, 0), RC_HOTKEY_NOT_SET);
    EXPECT_FALSE(PlatformIsWindow(window));
}

// The same combination cannot be registered for two windows at once. The second arming can
// therefore succeed only if the first window's registration was given up before the new one was
// asked for.
TEST_F(HotKeyTest, ArmingTwiceReplacesTheFirstWindow)
{
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
    WindowHandle first = CurrentThreadContext()->hotKeyWindow;
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 1), RC_OK);
    WindowHandle second = CurrentThreadContext()->hotKeyWindow;
    EXPECT_FALSE(PlatformIsWindow(first));
    EXPECT_TRUE(PlatformIsWindow(second));
    EXPECT_EQ(SetHotKey(0, 0, nullptr, 0), RC_OK);
}

// A registration without a window, under another identifier, plays the other owner. The failed
// arming must leave no handle in the context, or a later disarm would act on a window that is not
// there.
TEST_F(HotKeyTest, CombinationHeldElsewhereFailsTheWindow)
{
    ASSERT_NE(PlatformRegisterHotKey(nullptr, 9, CTRL_ALT_SHIFT, KEY_Q), 0);
    EXPECT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_HOTKEY_WINDOW_FAILED);
    EXPECT_EQ(CurrentThreadContext()->hotKeyWindow, nullptr);
    // Given back by hand, or the tests that arm the same combination later would fail.
    PlatformUnregisterHotKey(nullptr, 9);
}

// Calls the detach by hand on the arming thread, so the results can be checked on that thread
// before it ends.
TEST_F(HotKeyTest, ThreadDetachRemovesTheWindowWithoutLookingUpAContext)
{
    WindowHandle window = nullptr;
    std::thread other([&] {
        ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
        window = CurrentThreadContext()->hotKeyWindow;
        DllMain(nullptr, MODULE_THREAD_DETACH, nullptr);
        // The destruction's messages created no context on the way out.
        EXPECT_EQ(liveContextCount, 0);
        EXPECT_FALSE(PlatformIsWindow(window));
    });
    other.join();
    // An ASSERT that fails in the lambda leaves just the lambda. This check notices a thread that
    // never got as far as a window.
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q));
}

// With allocations failing, no context can be made for the thread. Arming, the key's message and
// the disarm must then all work on fallbackContext, as the callback's user value 3 shows.
TEST_F(HotKeyTest, ThreadThatCanHaveNoContextUsesTheFallback)
{
    KitTestFailAllocations(1, -1);
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 3), RC_OK);
    EXPECT_EQ(liveContextCount, 0);
    WindowHandle window = fallbackContext.hotKeyWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Press(window), 0);
    ASSERT_EQ(callbackCalls.size(), 1u);
    EXPECT_EQ(callbackCalls[0].user, 3u);
    EXPECT_EQ(SetHotKey(0, 0, nullptr, 0), RC_OK);
    // Allocations work again from here on; the disarm above still had to do without them.
    KitTestFailAllocation(0);
    // The fallback is a global that outlives the test, so it is wiped for the next one.
    std::memset(&fallbackContext, 0, sizeof fallbackContext);
    // Possible because the disarm has destroyed the window: a class that still has windows cannot
    // be unregistered.
    PlatformUnregisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule());
}

// Two threads take turns through stage: the owner arms and sets 1, this thread tries to take the
// window down and sets 2, then the owner cleans up. The atomic also orders the plain writes to
// owner and window before the reads here.
TEST_F(HotKeyTest, OnlyTheWindowsThreadCanDisarmIt)
{
    // The process detach destroys every thread's context on one thread; the
    // windows of the others are not its to take down, on either build.
    std::atomic<int> stage{0};
    ThreadContext* owner = nullptr;
    WindowHandle window = nullptr;
    std::thread other([&] {
        // EXPECT and not ASSERT: returning early from the lambda would leave stage at 0 and the
        // other thread waiting without end.
        EXPECT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
        owner = CurrentThreadContext();
        window = owner != nullptr ? owner->hotKeyWindow : nullptr;
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        // The owner can still take down what the other thread could not.
        EXPECT_NE(PlatformUnregisterHotKey(window, HOTKEY_ID), 0);
        EXPECT_NE(PlatformDestroyWindow(window), 0);
        // The context's handle has been cleared by then, so the detach has no window left to deal
        // with.
        DllMain(nullptr, MODULE_THREAD_DETACH, nullptr);
    });
    while (stage != 1) std::this_thread::yield();
    if (window != nullptr) {
        EXPECT_EQ(PlatformUnregisterHotKey(window, HOTKEY_ID), 0);
        // Read straight after the failed call, before another call can replace the thread's last
        // error.
        EXPECT_EQ(ProbeLastError(), 1408u) << "not ERROR_WINDOW_OF_OTHER_THREAD";
        // The disarm reports failure and forgets the handle, while the window lives on. From here
        // the local variable is what still names it, which is why the owner cleans up with the
        // platform calls and not with SetHotKey.
        EXPECT_EQ(DisarmHotKey(owner), RC_HOTKEY_NOT_SET);
        EXPECT_EQ(owner->hotKeyWindow, nullptr);
        EXPECT_TRUE(PlatformIsWindow(window)) << "another thread's window was destroyed";
        EXPECT_FALSE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q)) << "the key was let go";
    }
    // Set even when no window was made, or the join would wait forever.
    stage = 2;
    other.join();
    EXPECT_FALSE(PlatformIsWindow(window));
    EXPECT_TRUE(CombinationFree(CTRL_ALT_SHIFT, KEY_Q));
}

#if defined(_WIN32)
// What the stand-in cannot check: the arguments user32 was given, as a
// computer-based-training hook sees them at the creation, and read back.
struct SeenCreation {
    int count = 0;
    CREATESTRUCTA arguments = {};
};
// Global because a hook procedure is given no user pointer to reach the test through.
SeenCreation seenCreation;

// Counts the creations of windows of the hot-key class and keeps the arguments of the latest one.
// Windows of other classes that the thread may create pass by uncounted.
LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA* arguments = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        const char* className = arguments->lpszClass;
        // A class can also be given as an atom, a number of at most 0xFFFF in place of a pointer.
        // Comparing that as a string would read an invalid address.
        if (reinterpret_cast<uintptr_t>(className) > 0xFFFF &&
            std::strcmp(className, HOTKEY_CLASS_NAME) == 0) {
            ++seenCreation.count;
            // Copied, since the system's structure is valid during the call only. The copy is
            // shallow, so its string pointers must not be followed later; the test just compares
            // the name with null.
            seenCreation.arguments = *arguments;
        }
    }
    // A nonzero answer to a creation would stop the window from being made, so the next hook's
    // answer is passed on unchanged.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(HotKeyTest, WindowAndClassHaveTheirCreationArguments)
{
    seenCreation = {};
    // No module is needed, because the procedure is in this process and the hook is for the
    // current thread alone.
    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(SetHotKey(KEY_Q, CTRL_ALT_SHIFT, RecordHotKey, 0), RC_OK);
    UnhookWindowsHookEx(hook);
    HWND window = static_cast<HWND>(CurrentThreadContext()->hotKeyWindow);
    HINSTANCE main = GetModuleHandleA(nullptr);

    ASSERT_EQ(seenCreation.count, 1);
    const CREATESTRUCTA& created = seenCreation.arguments;
    EXPECT_EQ(created.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST));
    // WS_POPUP is the highest bit and the style field is signed, so both sides are compared as
    // unsigned.
    EXPECT_EQ(static_cast<DWORD>(created.style), static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(created.x, 0);
    EXPECT_EQ(created.y, 0);
    EXPECT_EQ(created.cx, 20);
    EXPECT_EQ(created.cy, 20);
    EXPECT_EQ(created.lpszName, nullptr) << "a title was given";
    EXPECT_EQ(created.hwndParent, nullptr);
    EXPECT_EQ(created.hMenu, nullptr);
    EXPECT_EQ(created.hInstance, main);
    EXPECT_EQ(created.lpCreateParams, nullptr);

    EXPECT_FALSE(IsWindowVisible(window)) << "the window was shown";

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // Asked while the window is still armed, since the disarm at the end may take the class with
    // it.
    ASSERT_TRUE(GetClassInfoExA(main, HOTKEY_CLASS_NAME, &windowClass));
    EXPECT_EQ(windowClass.style, 0u);
    EXPECT_EQ(reinterpret_cast<WindowProcedure>(windowClass.lpfnWndProc), HotKeyWindowProc);
    EXPECT_EQ(windowClass.cbClsExtra, 0);
    EXPECT_EQ(windowClass.cbWndExtra, 0);
    EXPECT_EQ(windowClass.hInstance, main);
    EXPECT_EQ(windowClass.hIcon, nullptr);
    EXPECT_EQ(windowClass.hCursor, nullptr);
    EXPECT_EQ(windowClass.hbrBackground, nullptr);
    EXPECT_EQ(windowClass.lpszMenuName, nullptr);
    EXPECT_EQ(windowClass.hIconSm, nullptr);

    EXPECT_EQ(SetHotKey(0, 0, nullptr, 0), RC_OK);
}
#endif

}  // namespace
