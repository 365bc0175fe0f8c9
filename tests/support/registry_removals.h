// A thread's lookup of its own entry after each kind of removal from the
// registry's lists, against the walk of the lists. registry_test requires the
// two to agree; registry_stale_test, built with a registry that does not
// count its removals, requires the stale lookups to show.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "context/platform.h"
#include "context/registry.h"

namespace registrytest {

inline void* Value(uintptr_t n)
{
    return reinterpret_cast<void*>(n);
}

inline bool Listed(SlotHandle handle)
{
    for (ContextSlot* slot = slotList; slot != nullptr; slot = slot->next) {
        if (reinterpret_cast<SlotHandle>(slot) == handle) return true;
    }
    return false;
}

// What the lookup must give: the value of the first entry, newest first,
// that carries the calling thread's id in a listed slot, else null.
inline void* WalkedValue(SlotHandle handle)
{
    if (!Listed(handle)) return nullptr;
    const uint32_t threadId = PlatformThreadId();
    for (SlotEntry* e = reinterpret_cast<ContextSlot*>(handle)->entries; e != nullptr; e = e->next) {
        if (e->threadId == threadId) return e->value;
    }
    return nullptr;
}

struct Lookup {
    void* found;   // SlotGetValue after the removal
    void* walked;  // the walk's answer
};

struct RemovalCase {
    const char* name;
    // Whether a registry that does not count removals gives a stale value.
    bool staleWithoutCount;
    // Makes the calling thread find its entry, removes, looks up again.
    std::function<Lookup(SlotDestructor)> run;
};

inline std::vector<RemovalCase> RemovalCases()
{
    return {
        {"own entry released by the thread's detach, slot kept", true,
         [](SlotDestructor destructor) {
             SlotHandle slot = SlotCreate(destructor);
             std::thread([&] { SlotSetValue(slot, Value(1)); }).join();  // keeps the slot
             SlotSetValue(slot, Value(2));
             SlotGetValue(slot);
             ReleaseThreadEntries();
             return Lookup{SlotGetValue(slot), WalkedValue(slot)};
         }},
        {"slot emptied by the thread's detach and freed", true,
         [](SlotDestructor destructor) {
             SlotHandle slot = SlotCreate(destructor);
             SlotSetValue(slot, Value(3));
             SlotGetValue(slot);
             ReleaseThreadEntries();
             return Lookup{SlotGetValue(slot), WalkedValue(slot)};
         }},
        {"slot destroyed with the entry", true,
         [](SlotDestructor destructor) {
             SlotHandle slot = SlotCreate(destructor);
             SlotSetValue(slot, Value(4));
             SlotGetValue(slot);
             SlotDestroy(slot);
             return Lookup{SlotGetValue(slot), WalkedValue(slot)};
         }},
        {"everything released", true,
         [](SlotDestructor destructor) {
             SlotHandle slot = SlotCreate(destructor);
             SlotSetValue(slot, Value(5));
             SlotGetValue(slot);
             ReleaseAllSlots();
             return Lookup{SlotGetValue(slot), WalkedValue(slot)};
         }},
        {"another thread's entry released", false,
         [](SlotDestructor destructor) {
             SlotHandle slot = SlotCreate(destructor);
             SlotSetValue(slot, Value(6));
             SlotGetValue(slot);
             std::thread([&] {
                 SlotSetValue(slot, Value(7));
                 ReleaseThreadEntries();
             }).join();
             return Lookup{SlotGetValue(slot), WalkedValue(slot)};
         }},
    };
}

// Runs a case on a thread of its own, whose remembered entry no earlier case
// has touched.
inline Lookup RunOnNewThread(const RemovalCase& c, SlotDestructor destructor)
{
    Lookup lookup{};
    std::thread([&] { lookup = c.run(destructor); }).join();
    return lookup;
}

}  // namespace registrytest
