#include "context/registry.h"

#include "context/kit_runtime.h"
#include "context/platform.h"

SpinLock registryLock;
ContextSlot* slotList;
int32_t attachCount;

namespace {

// Counts the removals from the lists: bumped under registryLock whenever an
// entry or a slot is taken off its list, from which moment its memory may be
// freed and reused. 64 bits, so that it never comes round again.
uint64_t listRemovals;

// Where the calling thread last found its entry, and listRemovals at that
// moment. While nothing has been removed since, the entry is still alive and
// in that slot's list; its thread id never changes, and a slot holds at most
// one entry per thread id, so if the id is still the caller's the entry is
// what the walk would find. The id is checked because a forked child goes on
// with its parent's thread-local values under a new id.
struct EntryHint {
    ContextSlot* slot;
    SlotEntry* entry;
    uint64_t removals;
};
thread_local EntryHint entryHint;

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
    if (hint->slot == slot && hint->removals == listRemovals && hint->entry->threadId == threadId) {
        return hint->entry;
    }
    for (SlotEntry* entry = slot->entries; entry != nullptr; entry = entry->next) {
        if (entry->threadId == threadId) {
            *hint = EntryHint{slot, entry, listRemovals};
            return entry;
        }
    }
    return nullptr;
}

void UnlinkSlot(ContextSlot* slot)
{
    ++listRemovals;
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
    ++listRemovals;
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
    *hint = EntryHint{slot, entry, listRemovals};
    return 1;
}

void* SlotGetValue(SlotHandle handle)
{
    const uint32_t threadId = PlatformThreadId();
    EntryHint* hint = &entryHint;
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
    ++listRemovals;
    guard.Release();

    while (slot != nullptr) {
        ContextSlot* older = slot->next;
        ReleaseSlot(slot);
        slot = older;
    }
}
