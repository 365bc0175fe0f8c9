#include "context/registry.h"

#include "context/kit_runtime.h"
#include "context/platform.h"

SpinLock registryLock;
ContextSlot* slotList;
int32_t attachCount;

namespace {

// Counts the removals from the lists: bumped under registryLock whenever an
// entry or a slot is taken off its list, before its memory may be freed and
// reused. Read without the lock by the lookups' first step, hence atomic;
// 64 bits, so that it never comes round again.
uint64_t listRemovals;

uint64_t RemovalCount()
{
    return __atomic_load_n(&listRemovals, __ATOMIC_ACQUIRE);
}

// Built with REGISTRY_TEST_SKIP_REMOVAL_COUNT (only into registry_stale_test)
// the count stays put, so that a test can show what the lookups give then.
void NoteRemoval()
{
#if !defined(REGISTRY_TEST_SKIP_REMOVAL_COUNT)
    __atomic_fetch_add(&listRemovals, 1, __ATOMIC_RELEASE);
#endif
}

// Where the calling thread last found its entry: the slot, the entry, its
// value and its thread id (which never changes), and listRemovals at that
// moment. A lookup for that slot whose count is unchanged and whose thread id
// is still the entry's takes the value from here without registryLock; the
// id is checked because a forked child goes on with its parent's thread-local
// values under a new id. Only the thread itself reads or writes its hint,
// and every change of its entry's value is its own SlotSetValue, which
// updates the hint too.
//
// Why no entry is freed under a thread that uses its hint: entries are freed
// only by the thread's own detach (which runs on that thread, then in no
// lookup), by SlotDestroy, which the module calls only on a slot it has just
// made and that holds no entry, and by the process detach, which runs once no
// thread is in the module (and not at all while the process is ending). Each
// bumps the count under registryLock before it frees anything, so with the
// count unchanged the entry is still listed in that slot and is the one the
// walk finds (a slot holds one entry per thread id); the check itself reads
// only the thread's own hint and the count, never the entry or the slot.
struct EntryHint {
    ContextSlot* slot;
    SlotEntry* entry;
    void* value;
    uint64_t removals;
    uint32_t threadId;
};
thread_local EntryHint entryHint;

void NoteHint(EntryHint* hint, ContextSlot* slot, SlotEntry* entry)
{
    *hint = EntryHint{slot, entry, entry->value, RemovalCount(), entry->threadId};
}

// Whether the hint still names the calling thread's entry in slot. Reads
// only the hint and the count, so it may run without registryLock.
bool HintHolds(const EntryHint& hint, const ContextSlot* slot, uint32_t threadId)
{
    return hint.slot != nullptr && hint.slot == slot && hint.threadId == threadId &&
           hint.removals == RemovalCount();
}

// The slot a handle names, or null when it names none. registryLock is held.
ContextSlot* FindSlot(SlotHandle handle)
{
    for (ContextSlot* slot = slotList; slot != nullptr; slot = slot->next) {
        if (reinterpret_cast<SlotHandle>(slot) == handle) {
            return slot;
        }
    }
    return nullptr;
}

// The calling thread's entry in a slot, or null: the first entry, newest
// first, with the thread's id. The hint, when still good, gives it without
// the walk. registryLock is held.
SlotEntry* FindThreadEntry(ContextSlot* slot, uint32_t threadId, EntryHint* hint)
{
    if (HintHolds(*hint, slot, threadId)) {
        return hint->entry;
    }
    for (SlotEntry* entry = slot->entries; entry != nullptr; entry = entry->next) {
        if (entry->threadId == threadId) {
            NoteHint(hint, slot, entry);
            return entry;
        }
    }
    return nullptr;
}

void UnlinkSlot(ContextSlot* slot)
{
    NoteRemoval();
    if (slot->prev != nullptr) {
        slot->prev->next = slot->next;
    } else {
        slotList = slot->next;
    }
    if (slot->next != nullptr) {
        slot->next->prev = slot->prev;
    }
}

void UnlinkEntry(ContextSlot* slot, SlotEntry* entry)
{
    NoteRemoval();
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        slot->entries = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    }
}

// Calls the destructor on every entry of an unlinked slot, newest first, and
// frees the entries and the slot. No lock is held.
void ReleaseSlot(ContextSlot* slot)
{
    SlotEntry* entry = slot->entries;
    while (entry != nullptr) {
        SlotEntry* older = entry->next;
        if (slot->destructor != nullptr) {
            slot->destructor(entry->value);
        }
        KitFree(entry);
        entry = older;
    }
    KitFree(slot);
}

}  // namespace

SlotHandle SlotCreate(SlotDestructor destructor)
{
    SpinLockGuard guard(&registryLock);
    auto* slot = static_cast<ContextSlot*>(KitAllocZeroed(sizeof(ContextSlot), 1));
    if (slot == nullptr) {
        return SLOT_NONE;
    }
    slot->destructor = destructor;
    slot->next = slotList;
    if (slotList != nullptr) {
        slotList->prev = slot;
    }
    slotList = slot;
    return reinterpret_cast<SlotHandle>(slot);
}

int32_t SlotDestroy(SlotHandle handle)
{
    SpinLockGuard guard(&registryLock);
    ContextSlot* slot = FindSlot(handle);
    if (slot == nullptr) {
        return 0;
    }
    UnlinkSlot(slot);
    guard.Release();
    ReleaseSlot(slot);
    return 1;
}

// The thread id and the hint's thread-local address are found before the
// lock is taken, to keep the time under it short.
int32_t SlotSetValue(SlotHandle handle, void* value)
{
    const uint32_t threadId = PlatformThreadId();
    EntryHint* hint = &entryHint;
    SpinLockGuard guard(&registryLock);
    ContextSlot* slot = FindSlot(handle);
    if (slot == nullptr) {
        return 0;
    }
    SlotEntry* entry = FindThreadEntry(slot, threadId, hint);
    if (entry != nullptr) {
        entry->value = value;  // the old value goes without a destructor call
        hint->value = value;
        return 1;
    }
    entry = static_cast<SlotEntry*>(KitAllocZeroed(sizeof(SlotEntry), 1));
    if (entry == nullptr) {
        return 0;
    }
    entry->next = slot->entries;
    if (slot->entries != nullptr) {
        slot->entries->prev = entry;
    }
    slot->entries = entry;
    entry->threadId = threadId;
    entry->value = value;
    NoteHint(hint, slot, entry);
    return 1;
}

// The calling thread's own hint, when it still holds, answers without
// registryLock (see EntryHint); otherwise the lookup runs under the lock.
void* SlotGetValue(SlotHandle handle)
{
    const uint32_t threadId = PlatformThreadId();
    EntryHint* hint = &entryHint;
    if (HintHolds(*hint, reinterpret_cast<const ContextSlot*>(handle), threadId)) {
        return hint->value;
    }
    SpinLockGuard guard(&registryLock);
    ContextSlot* slot = FindSlot(handle);
    if (slot == nullptr) {
        return nullptr;
    }
    SlotEntry* entry = FindThreadEntry(slot, threadId, hint);
    return entry != nullptr ? entry->value : nullptr;
}

void ReleaseThreadEntries()
{
    SlotEntry* releaseFirst = nullptr;
    SlotEntry* releaseLast = nullptr;

    const uint32_t threadId = PlatformThreadId();
    SpinLockGuard guard(&registryLock);
    for (ContextSlot* slot = slotList; slot != nullptr; slot = slot->next) {
        SlotEntry* entry = slot->entries;
        bool removed = false;
        while (entry != nullptr) {
            SlotEntry* older = entry->next;
            if (entry->threadId == threadId) {
                UnlinkEntry(slot, entry);
                entry->releaseDestructor = slot->destructor;
                entry->emptiedSlot = nullptr;
                entry->next = nullptr;
                if (releaseLast != nullptr) {
                    releaseLast->next = entry;
                } else {
                    releaseFirst = entry;
                }
                releaseLast = entry;
                removed = true;
            }
            entry = older;
        }
        if (removed && slot->entries == nullptr) {
            releaseLast->emptiedSlot = slot;
        }
    }
    guard.Release();

    for (SlotEntry* entry = releaseFirst; entry != nullptr; entry = entry->next) {
        if (entry->releaseDestructor != nullptr) {
            entry->releaseDestructor(entry->value);
        }
    }

    // A slot emptied by this detach goes once its last value's destructor has
    // run, unless it was released meanwhile or has gained entries again.
    SpinLockGuard again(&registryLock);
    for (SlotEntry* entry = releaseFirst; entry != nullptr; entry = entry->next) {
        ContextSlot* slot = entry->emptiedSlot;
        if (slot != nullptr && FindSlot(reinterpret_cast<SlotHandle>(slot)) == slot &&
            slot->entries == nullptr) {
            UnlinkSlot(slot);
            KitFree(slot);
        }
    }
    again.Release();

    SlotEntry* entry = releaseFirst;
    while (entry != nullptr) {
        SlotEntry* later = entry->next;
        KitFree(entry);
        entry = later;
    }
}

void ReleaseAllSlots()
{
    SpinLockGuard guard(&registryLock);
    ContextSlot* slot = slotList;
    slotList = nullptr;
    NoteRemoval();
    guard.Release();

    while (slot != nullptr) {
        ContextSlot* older = slot->next;
        ReleaseSlot(slot);
        slot = older;
    }
}
