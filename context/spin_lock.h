// Busy-waiting locks for the module's process-wide state.
//
// Two locks exist, and their order is fixed: contextLock (thread_context.cpp)
// may be held while registryLock (registry.cpp) is taken, never the reverse.
// Neither is re-entrant: a thread that takes a lock it holds waits forever.
#pragma once

#include <cstdint>

// A counter, 0 when free. Acquiring increments it; whoever brings it to 1
// holds the lock, everyone else takes the increment back, waits (reading
// the counter, yielding the processor now and then, napping after many
// yields) until it is 0, and tries again. The counter has a cache line to itself: waiters read it over
// and over, and every take and give writes it, which should not slow down
// whoever uses the data next to it.
struct alignas(64) SpinLock {
    volatile int32_t counter;
};

void AcquireSpinLock(SpinLock* lock);
void ReleaseSpinLock(SpinLock* lock);

// Holds a lock for the guard's scope; Release() gives it back early and
// Reacquire() takes it again.
class [[nodiscard]] SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock* lock) : lock_(lock) { AcquireSpinLock(lock_); }
    ~SpinLockGuard() { Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

    void Release()
    {
        if (held_) {
            held_ = false;
            ReleaseSpinLock(lock_);
        }
    }

    void Reacquire()
    {
        if (!held_) {
            AcquireSpinLock(lock_);
            held_ = true;
        }
    }

private:
    SpinLock* lock_;
    bool held_ = true;
};
