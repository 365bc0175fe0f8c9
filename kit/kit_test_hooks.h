// What the stand-in kit runtime library shows the tests, beyond its entries:
// counters of what it was asked for, and an allocation that fails on demand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"

struct KitTestCounters {
    int32_t liveBlocks;         // blocks allocated and not yet freed
    int32_t allocations;        // allocations asked for, failed ones included
    int32_t firstContextCalls;  // calls of KitOnFirstContext
    int32_t setStateCalls;      // calls of KitSetState
    uint32_t lastState;         // the value of the latest KitSetState
    int32_t openFiles;          // files the default file functions hold open
    uint32_t lastAllocationSize;     // size asked for by the latest allocation
    uint32_t previousAllocationSize; // and by the one before it
};

extern "C" {

void STDCALL KitTestReadCounters(KitTestCounters* counters);

// Makes allocations fail: count of them, starting with the first-th from now
// (1: the next one). A count of -1 fails every allocation from there on;
// a first of 0 fails none.
void STDCALL KitTestFailAllocations(int32_t first, int32_t count);

}  // extern "C"

// Makes the nth allocation from now fail (1: the next one); 0 fails none.
inline void KitTestFailAllocation(int32_t nth)
{
    KitTestFailAllocations(nth, 1);
}

// The runtime state a new process starts with (what KitGetState returns
// until KitSetState changes it).
constexpr uint32_t KIT_INITIAL_STATE = 0x4B495401u;
