// The per-thread registry: thread-local storage with destructors.
//
// A slot is a key under which every thread keeps one value of its own; the
// slot's destructor is called on a thread's value when that thread detaches,
// and on every value when the slot or the whole registry is released.
// registryLock guards the list of slots and every slot's entries, and is never
// held while a destructor runs, so destructors may use the registry and take
// contextLock (lock order: contextLock, then registryLock). Every change of
// the lists is made under the lock; a thread's SlotGetValue of the value it
// found last answers without it, from a thread-local record checked against
// a count of the lists' removals (registry.cpp).
#pragma once

#include <cstdint>

#include "context/abi.h"
#include "context/spin_lock.h"

extern "C" typedef void(STDCALL* SlotDestructor)(void* value);

struct ContextSlot;

struct SlotEntry {
    SlotEntry* prev;  // newer neighbour, null for the newest
    SlotEntry* next;  // older neighbour, null for the oldest
    void* value;
    uint32_t threadId;
    // Used only after a thread detach took the entry off its slot: the slot's
    // destructor, noted while the slot surely existed, and the slot itself when
    // this entry was its last.
    SlotDestructor releaseDestructor;
    ContextSlot* emptiedSlot;
};

struct ContextSlot {
    ContextSlot* prev;  // newer slot, null for the newest
    ContextSlot* next;  // older slot, null for the oldest
    SlotEntry* entries; // newest entry, null when no thread has a value here
    SlotDestructor destructor;
};

// A slot handle is the address of a ContextSlot; SLOT_NONE names no slot.
// Every operation checks a handle against the list first, so a stale handle
// is harmless.
typedef uintptr_t SlotHandle;
constexpr SlotHandle SLOT_NONE = ~SlotHandle{0};

SlotHandle SlotCreate(SlotDestructor destructor);
int32_t SlotDestroy(SlotHandle slot);
int32_t SlotSetValue(SlotHandle slot, void* value);
void* SlotGetValue(SlotHandle slot);

// Thread detach: releases the calling thread's entries in every slot.
void ReleaseThreadEntries();

// Process detach: releases every entry and every slot.
void ReleaseAllSlots();

// The registry's process-wide state, declared for the tests.
extern SpinLock registryLock;
extern ContextSlot* slotList;  // newest slot, null when the registry is empty
extern int32_t attachCount;    // process attaches not yet matched by a detach
