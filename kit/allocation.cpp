// Memory on the C heap, with counts for the tests.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "context/kit_runtime.h"
#include "kit/kit_counters.h"
#include "kit/kit_test_hooks.h"

namespace {

// The allocations to fail, counted in allocations from the latest
// KitTestFailAllocations: numbers failFirst up to, not including, failEnd.
std::atomic<int32_t> allocationNumber{0};
std::atomic<int32_t> failFirst{0};
std::atomic<int32_t> failEnd{0};

bool FailThisAllocation(uint32_t size)
{
    kitCounters.allocations.fetch_add(1);
    kitCounters.previousAllocationSize.store(kitCounters.lastAllocationSize.exchange(size));
    int32_t number = allocationNumber.fetch_add(1) + 1;
    return number >= failFirst.load() && number < failEnd.load();
}

void* Track(void* block)
{
    if (block != nullptr) {
        kitCounters.liveBlocks.fetch_add(1);
    }
    return block;
}

}  // namespace

extern "C" {

void* STDCALL KitAlloc(uint32_t size)
{
    if (FailThisAllocation(size)) {
        return nullptr;
    }
    return Track(std::malloc(size != 0 ? size : 1));
}

void* STDCALL KitAllocZeroed(uint32_t size, uint32_t)
{
    if (FailThisAllocation(size)) {
        return nullptr;
    }
    return Track(std::calloc(size != 0 ? size : 1, 1));
}

void STDCALL KitFree(void* block)
{
    if (block != nullptr) {
        kitCounters.liveBlocks.fetch_sub(1);
        std::free(block);
    }
}

void STDCALL KitTestFailAllocations(int32_t first, int32_t count)
{
    failFirst.store(0);
    failEnd.store(0);
    allocationNumber.store(0);
    if (first > 0 && count != 0) {
        failFirst.store(first);
        failEnd.store(count < 0 ? INT32_MAX : first + count);
    }
}

}  // extern "C"
