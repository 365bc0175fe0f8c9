// The per-thread context: the file functions every file access goes through,
// the shared toolkit settings, the temporary directory, the hot-key window and
// the kit's runtime state. The host's settings snapshot has the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"
#include "context/file_functions.h"
#include "context/platform.h"
#include "context/registry.h"
#include "context/spin_lock.h"

extern "C" typedef int32_t(STDCALL* HotKeyCallback)(int32_t virtualKey, uint32_t modifiers,
                                                    uintptr_t user);

constexpr uint32_t TEMP_PATH_SIZE = 260;

struct ThreadContext {
    uint32_t reserved0;
    OpenFunction openFn;
    ReadFunction readFn;
    WriteFunction writeFn;
    SeekFunction seekFn;
    CloseFunction closeFn;
    uintptr_t openUser;
    uintptr_t readUser;
    uintptr_t writeUser;
    uintptr_t seekUser;
    uintptr_t closeUser;
    int32_t sharedSetting1;
    int32_t sharedSetting2;
    int32_t sharedSetting3;
    int32_t sharedSetting4;
    int32_t sharedSetting5;
    int32_t sharedSetting6;
    int32_t sharedSetting7;
    int32_t sharedSetting8;
    int32_t sharedSetting9;
    char tempPath[TEMP_PATH_SIZE];
    uint8_t reserved340[16];
    WindowHandle hotKeyWindow;
    int32_t hotKeyVirtualKey;
    uint32_t hotKeyModifiers;
    HotKeyCallback hotKeyCallback;
    uintptr_t hotKeyUser;
    uint8_t reserved376[12];
    uint32_t runtimeState;
};

static_assert(offsetof(ThreadContext, openFn) == 4);
static_assert(offsetof(ThreadContext, readFn) == 8);
static_assert(offsetof(ThreadContext, writeFn) == 12);
static_assert(offsetof(ThreadContext, seekFn) == 16);
static_assert(offsetof(ThreadContext, closeFn) == 20);
static_assert(offsetof(ThreadContext, openUser) == 24);
static_assert(offsetof(ThreadContext, readUser) == 28);
static_assert(offsetof(ThreadContext, writeUser) == 32);
static_assert(offsetof(ThreadContext, seekUser) == 36);
static_assert(offsetof(ThreadContext, closeUser) == 40);
static_assert(offsetof(ThreadContext, sharedSetting1) == 44);
static_assert(offsetof(ThreadContext, sharedSetting2) == 48);
static_assert(offsetof(ThreadContext, sharedSetting3) == 52);
static_assert(offsetof(ThreadContext, sharedSetting4) == 56);
static_assert(offsetof(ThreadContext, sharedSetting5) == 60);
static_assert(offsetof(ThreadContext, sharedSetting6) == 64);
static_assert(offsetof(ThreadContext, sharedSetting7) == 68);
static_assert(offsetof(ThreadContext, sharedSetting8) == 72);
static_assert(offsetof(ThreadContext, sharedSetting9) == 76);
static_assert(offsetof(ThreadContext, tempPath) == 80);
static_assert(offsetof(ThreadContext, reserved340) == 340);
static_assert(offsetof(ThreadContext, hotKeyWindow) == 356);
static_assert(offsetof(ThreadContext, hotKeyVirtualKey) == 360);
static_assert(offsetof(ThreadContext, hotKeyModifiers) == 364);
static_assert(offsetof(ThreadContext, hotKeyCallback) == 368);
static_assert(offsetof(ThreadContext, hotKeyUser) == 372);
static_assert(offsetof(ThreadContext, reserved376) == 376);
static_assert(offsetof(ThreadContext, runtimeState) == 388);
static_assert(sizeof(ThreadContext) == 392);

// A snapshot gives a context the 56 bytes from openFn to sharedSetting4.
constexpr size_t SNAPSHOT_FIRST_BYTE = offsetof(ThreadContext, openFn);
constexpr size_t SNAPSHOT_BYTE_COUNT = offsetof(ThreadContext, sharedSetting5) - SNAPSHOT_FIRST_BYTE;
static_assert(SNAPSHOT_BYTE_COUNT == 56);

// The nine shared toolkit settings at the values a new context starts with
// (a host's snapshot carries the first four of them).
inline void SetDefaultSharedSettings(ThreadContext* context)
{
    context->sharedSetting1 = 7;
    context->sharedSetting2 = 150;
    context->sharedSetting3 = 150;
    context->sharedSetting4 = 1;
    context->sharedSetting5 = 2147483647;
    context->sharedSetting6 = 0;
    context->sharedSetting7 = 0;
    context->sharedSetting8 = -100;
    context->sharedSetting9 = 1;
}

// Returns 1 when the calling thread's context was made and stored, 0 if not.
int32_t CreateThreadContext();

// The calling thread's context, or null.
ThreadContext* CurrentThreadContext();

// The calling thread's context, made on first need; null when none can be made.
ThreadContext* ResolveThreadContext();

void InitContextDefaults(ThreadContext* context);

// The destructor of threadContextSlot.
extern "C" void STDCALL DestroyThreadContext(void* context);

// Copies the host's file functions, user values and first four settings into
// the calling thread's context, made first when the thread has none. Null
// applies nothing. False only when a snapshot was given and the thread has no
// context after the attempt (memory exhausted): the caller must then stop,
// since its file calls would go to the kit's defaults instead of the host's.
bool ApplySettingsSnapshot(const ThreadContext* snapshot);

// Process-wide context state (thread_context.cpp), declared for the tests.
extern SpinLock contextLock;            // guards the three below
extern int32_t liveContextCount;
extern SlotHandle threadContextSlot;    // SLOT_NONE while no context is alive
extern ThreadContext fallbackContext;   // stands in when a thread can have none
