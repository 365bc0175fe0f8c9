// The runtime state value that travels with a thread context, and the
// first-context notification. The state is one process-wide value.
#include <atomic>

#include "context/kit_runtime.h"
#include "kit/kit_counters.h"
#include "kit/kit_test_hooks.h"

// Holds the one definition of the shared counters and a state word that KitSetState replaces and
// KitGetState returns, while KitTestReadCounters copies the counters out.
KitCounterValues kitCounters;

namespace {
std::atomic<uint32_t> runtimeState{KIT_INITIAL_STATE};
}

extern "C" {

uint32_t STDCALL KitGetState()
{
    return runtimeState.load();
}

void STDCALL KitSetState(uint32_t state)
{
    // The count goes up last, so a thread that sees the new count also finds this state, or a
    // later one, stored.
    runtimeState.store(state);
    kitCounters.lastState.store(state);
    kitCounters.setStateCalls.fetch_add(1);
}

void STDCALL KitOnFirstContext()
{
    kitCounters.firstContextCalls.fetch_add(1);
}

// Loads the counters one by one, so they may not match each other while other threads run; the
// pointer must not be null.
void STDCALL KitTestReadCounters(KitTestCounters* counters)
{
    counters->liveBlocks = kitCounters.liveBlocks.load();
    counters->allocations = kitCounters.allocations.load();
    counters->firstContextCalls = kitCounters.firstContextCalls.load();
    counters->setStateCalls = kitCounters.setStateCalls.load();
    counters->lastState = kitCounters.lastState.load();
    counters->openFiles = kitCounters.openFiles.load();
    counters->lastAllocationSize = kitCounters.lastAllocationSize.load();
    counters->previousAllocationSize = kitCounters.previousAllocationSize.load();
}

}  // extern "C"
