/*
 * Creates, finds and destroys the per-thread contexts, which live as values in one registry slot.
 * The first lookup through ResolveThreadContext makes a context; the slot's destructor,
 * DestroyThreadContext, frees it. contextLock guards the live count, which decides when the
 * hot-key class is registered and unregistered, while plain lookups do without that lock.
 */
#include "context/thread_context.h"

#include <cstring>

#include "context/hot_key.h"
#include "context/kit_runtime.h"

SpinLock contextLock;
int32_t liveContextCount;
SlotHandle threadContextSlot = SLOT_NONE;
// Static storage, so it starts zeroed; HotKeyContext hands it out when no thread context can be
// made.
ThreadContext fallbackContext;

namespace {

// threadContextSlot is read without contextLock (the registry checks every
// handle), so its reads and writes are atomic.
SlotHandle ContextSlotHandle()
{
    return __atomic_load_n(&threadContextSlot, __ATOMIC_ACQUIRE);
}

void SetContextSlotHandle(SlotHandle handle)
{
    __atomic_store_n(&threadContextSlot, handle, __ATOMIC_RELEASE);
}

}  // namespace

int32_t CreateThreadContext()
{
    SpinLockGuard guard(&contextLock);
    if (liveContextCount == 0) {
        KitOnFirstContext();
        RegisterHotKeyClass();
    }
    bool createdSlot = false;
    if (ContextSlotHandle() == SLOT_NONE) {
        SlotHandle slot = SlotCreate(DestroyThreadContext);
        if (slot == SLOT_NONE) {
            return 0;
        }
        SetContextSlotHandle(slot);
        createdSlot = true;
    }
    auto* context = static_cast<ThreadContext*>(KitAllocZeroed(sizeof(ThreadContext), 1));
    // On failure the registry has not stored the pointer, so the block is still owned here and
    // must be freed.
    if (context != nullptr && SlotSetValue(ContextSlotHandle(), context) == 0) {
        KitFree(context);
        context = nullptr;
    }
    if (context == nullptr) {
        // Undo the slot made here; one holding other threads' contexts stays.
        if (createdSlot) {
            SlotDestroy(ContextSlotHandle());
            SetContextSlotHandle(SLOT_NONE);
        }
        return 0;
    }
    InitContextDefaults(context);
    context->runtimeState = KitGetState();
    ++liveContextCount;
    return 1;
}

// Takes no contextLock, so ApplySettingsSnapshot can call it while holding that lock.
ThreadContext* CurrentThreadContext()
{
    SlotHandle slot = ContextSlotHandle();
    if (slot == SLOT_NONE) {
        return nullptr;
    }
    return static_cast<ThreadContext*>(SlotGetValue(slot));
}

ThreadContext* ResolveThreadContext()
{
    ThreadContext* context = CurrentThreadContext();
    if (context == nullptr && CreateThreadContext() != 0) {
        context = CurrentThreadContext();
    }
    return context;
}

void InitContextDefaults(ThreadContext* context)
{
    context->openFn = KitDefaultOpen;
    context->readFn = KitDefaultRead;
    context->writeFn = KitDefaultWrite;
    context->seekFn = KitDefaultSeek;
    context->closeFn = KitDefaultClose;
    SetDefaultSharedSettings(context);
    PlatformTempPath(TEMP_PATH_SIZE, context->tempPath);  // on failure the path stays empty
}

extern "C" void STDCALL DestroyThreadContext(void* value)
{
    SpinLockGuard guard(&contextLock);
    auto* context = static_cast<ThreadContext*>(value);
    if (context == nullptr) {
        return;
    }
    // The window must go before the context is freed, as its handle is kept only there.
    if (context->hotKeyWindow != nullptr) {
        DisarmHotKey(context);
    }
    KitFree(context);
    if (--liveContextCount == 0) {
        // The next CreateThreadContext then makes a new slot. The old one is left to the registry,
        // which is running this destructor and frees the slot itself.
        SetContextSlotHandle(SLOT_NONE);
        UnregisterHotKeyClass();
    }
}

bool ApplySettingsSnapshot(const ThreadContext* snapshot)
{
    if (snapshot == nullptr) {
        return true;
    }
    SpinLockGuard guard(&contextLock);
    ThreadContext* current = CurrentThreadContext();
    // The snapshot is the thread's own context, so there is nothing to copy, and memcpy must not
    // be given overlapping ranges.
    if (current == snapshot) {
        return true;
    }
    if (current == nullptr) {
        guard.Release();  // CreateThreadContext takes contextLock itself
        if (CreateThreadContext() == 0) {
            return false;
        }
        guard.Reacquire();
        current = CurrentThreadContext();
        if (current == nullptr) {
            return false;
        }
    }
    // Only the snapshot range is overwritten; fields outside it keep the thread's own values.
    std::memcpy(reinterpret_cast<uint8_t*>(current) + SNAPSHOT_FIRST_BYTE,
                reinterpret_cast<const uint8_t*>(snapshot) + SNAPSHOT_FIRST_BYTE,
                SNAPSHOT_BYTE_COUNT);
    KitSetState(snapshot->runtimeState);
    return true;
}
