#include "context/spin_lock.h"

#include "context/platform.h"

namespace {

// Looks at the counter this many times (with a pause between) before giving
// the processor away: long enough to ride out a critical section of a few
// list steps, short enough that a waiter whose holder was descheduled does
// not burn its time slice.
constexpr uint32_t SPINS_BEFORE_YIELD = 128;
constexpr uint32_t MAX_BACKOFF = 1024;

inline void Pause()
{
    __asm__ __volatile__("pause" ::: "memory");
}

}  // namespace

// The counter and its two atomic steps are as they always were: the thread
// whose increment brings it to 1 holds the lock, any other takes its
// increment back. Waiters only read the counter until it is 0 before they
// try, so they do not keep it above 0 for one another, and after a bounded
// number of looks they yield, so a holder that lost its processor gets it
// back.
void AcquireSpinLock(SpinLock* lock)
{
    uint32_t looks = 0;
    uint32_t backoff = 1;
    for (;;) {
        while (lock->counter != 0) {
            if (++looks < SPINS_BEFORE_YIELD) {
                Pause();
            } else {
                looks = 0;
                PlatformYield();
            }
        }
        if (PlatformIncrement(&lock->counter) == 1) {
            return;
        }
        PlatformDecrement(&lock->counter);
        // Lost the race with other waiters: stand back a growing while, so
        // that they do not all try again at the same moment.
        for (uint32_t i = 0; i < backoff; ++i) {
            Pause();
        }
        backoff = backoff < MAX_BACKOFF ? backoff * 2 : MAX_BACKOFF;
        looks += backoff;
    }
}

void ReleaseSpinLock(SpinLock* lock)
{
    PlatformDecrement(&lock->counter);
}
