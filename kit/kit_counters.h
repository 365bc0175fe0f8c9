// The kit's counters, shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>

// Each counter is its own atomic, so threads update them without a lock, but two counters changed
// by one call do not change together.
struct KitCounterValues {
    std::atomic<int32_t> liveBlocks{0};
    std::atomic<int32_t> allocations{0};
    std::atomic<int32_t> firstContextCalls{0};
    std::atomic<int32_t> setStateCalls{0};
    std::atomic<uint32_t> lastState{0};
    std::atomic<int32_t> openFiles{0};
    std::atomic<uint32_t> lastAllocationSize{0};
    std::atomic<uint32_t> previousAllocationSize{0};
};

extern KitCounterValues kitCounters;
