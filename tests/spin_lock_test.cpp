// The spin lock under contention: many threads, more than there are
// processors, each taking the lock again and again; nobody ever finds
// another holder inside, and no update of the guarded count is lost. On
// Linux also the stand-in's thread id, which it caches per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "context/platform.h"
#include "context/spin_lock.h"

#if !defined(_WIN32)
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

TEST(SpinLockTest, ExcludesUnderContention)
{
    constexpr int ROUNDS = 5000;
    const int threads = 4 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    SpinLock lock{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long long count = 0;  // guarded by lock only
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                SpinLockGuard guard(&lock);
                if (inside.fetch_add(1) != 0) {
                    overlaps.fetch_add(1);
                }
                count = count + 1;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(count, static_cast<long long>(threads) * ROUNDS);
    EXPECT_EQ(lock.counter, 0);
}

TEST(SpinLockTest, ReleaseAndReacquireInsideAGuard)
{
    SpinLock lock{0};
    {
        SpinLockGuard guard(&lock);
        EXPECT_EQ(lock.counter, 1);
        guard.Release();
        EXPECT_EQ(lock.counter, 0);
        guard.Reacquire();
        EXPECT_EQ(lock.counter, 1);
    }
    EXPECT_EQ(lock.counter, 0);
}

#if !defined(_WIN32)
uint32_t SystemThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

TEST(PlatformThreadIdTest, IsTheThreadsOwnAlsoInAForkedChild)
{
    const uint32_t mine = PlatformThreadId();
    EXPECT_EQ(mine, SystemThreadId());
    uint32_t other = 0;
    std::thread([&] { other = PlatformThreadId() == SystemThreadId() ? PlatformThreadId() : 0; }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);

    // The child's only thread has a new id; the id cached before the fork
    // must not be reported there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(PlatformThreadId() == SystemThreadId() && PlatformThreadId() != mine ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
