// The per-thread registry and the attach/detach entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "context/dll_main.h"
#include "context/platform.h"
#include "context/registry.h"
#include "context/thread_context.h"
#include "tests/support/kit_probe.h"
#include "tests/support/registry_removals.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Guards the two vectors below, because destructors run on whichever thread does the release. The
// tests read the vectors without it once the other threads are joined or idle.
std::mutex recordLock;
std::vector<void*> destroyed;          // values the recording destructor received
// Filled together with destroyed, so the same index in both vectors belongs to the same destructor
// call.
std::vector<bool> slotListedDuring;    // whether the watched slot was listed during each call
SlotHandle watchedSlot = SLOT_NONE;

using registrytest::Listed;
using registrytest::Value;
using registrytest::WalkedValue;

// Reads the slot through the handle without looking it up and without taking registryLock. The
// handle must name a live slot, and no other thread may change the lists meanwhile.
int EntryCount(SlotHandle handle)
{
    int count = 0;
    for (SlotEntry* e = reinterpret_cast<ContextSlot*>(handle)->entries; e != nullptr; e = e->next) {
        ++count;
    }
    return count;
}

// Stores the pointer without following it, so the made-up pointers from Value serve as values.
// Listed is asked during the call, which is how a test learns whether the slot was still in the
// list while its destructor ran.
void STDCALL RecordDestroy(void* value)
{
    std::lock_guard<std::mutex> guard(recordLock);
    destroyed.push_back(value);
    slotListedDuring.push_back(Listed(watchedSlot));
}

// A destructor that uses the registry itself: it must find registryLock free.
SlotHandle reentrantSlot = SLOT_NONE;
// Created without a destructor, so the values ReentrantDestroy puts here are not recorded a second
// time when this slot is released.
SlotHandle scratchSlot = SLOT_NONE;
void STDCALL ReentrantDestroy(void* value)
{
    // The results are ignored, since the slot may already be on its way out. What counts is that
    // both calls return instead of waiting for a lock held by the release that called this
    // destructor.
    SlotGetValue(reentrantSlot);
    SlotSetValue(scratchSlot, value);
    RecordDestroy(value);
}

// Runs f on a new thread and waits for it.
template <typename F>
void OnOtherThread(F f)
{
    // The end of the thread does not release its entries here. A test that wants a detach calls
    // ReleaseThreadEntries or DllMain on the thread itself; without that the entries stay until a
    // wider release.
    std::thread thread(f);
    thread.join();
}

// A thread that stays alive between the tasks given to it, so that its
// entries can be made at one moment and released (or left) at a later one.
class OtherThread {
public:
    OtherThread() : thread_([this] { Loop(); }) {}
    // An empty task tells the loop to return, and the join must follow because destroying a
    // joinable std::thread ends the program.
    ~OtherThread()
    {
        Run(nullptr);
        thread_.join();
    }

    // Runs the task on the thread and waits for it; null ends the thread.
    void Run(std::function<void()> task)
    {
        // The caller holds mutex_ while it hands over the task, then gives it up inside the wait
        // so that Loop can proceed. A task must not call Run on its own OtherThread: Loop holds
        // the mutex during the task, so that would block for ever.
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = task ? std::move(task) : std::function<void()>();
        pending_ = true;
        ending_ = !task_;
        // Caller and loop wait on the same condition variable with opposite conditions on
        // pending_, so each wakeup is tested against the waiter's own condition.
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void Loop()
    {
        // Takes one task at a time: it waits for pending_, runs the task, clears pending_ and
        // wakes the caller. Between tasks the thread sleeps in the wait, so its registry entries
        // stay as the last task left them.
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_; });
            if (ending_) {
                // Cleared before returning, or the Run in the destructor would wait for ever and
                // the join would not be reached.
                pending_ = false;
                changed_.notify_all();
                return;
            }
            // Runs with mutex_ held and pending_ still true, so Run cannot return before the task
            // has finished. That makes it possible for tasks to use the caller's locals by
            // reference.
            task_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    bool ending_ = false;
    // Declared last on purpose: members are constructed in order of declaration, and the new
    // thread uses the mutex, the condition variable and the flags at once.
    std::thread thread_;
};

// A new slot at the address of one that was released, when the allocator
// gives that address back within a few tries (it normally does at once).
SlotHandle SlotAt(SlotHandle wanted, bool* sameAddress)
{
    // The slots at other addresses are kept until the search is over. Destroying each one straight
    // away would let the allocator hand out the same wrong address again.
    std::vector<SlotHandle> others;
    SlotHandle slot = SlotCreate(RecordDestroy);
    // At most 17 slots are created: 16 set aside and a last one, which is returned even if its
    // address differs. The caller gets a usable new slot either way and learns from sameAddress
    // which it is.
    while (slot != wanted && others.size() < 16) {
        others.push_back(slot);
        slot = SlotCreate(RecordDestroy);
    }
    for (SlotHandle other : others) {
        if (other != slot) SlotDestroy(other);
    }
    *sameAddress = slot == wanted;
    return slot;
}

// Each test starts with an empty slot list and ends with everything released, so the expected
// destructor orders and block counts depend on that test alone.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(slotList, nullptr);
        baseline_ = LiveBlocks();
        // The release in the previous TearDown may have run RecordDestroy after that test had made
        // its checks, so the globals can hold old values.
        destroyed.clear();
        slotListedDuring.clear();
        watchedSlot = SLOT_NONE;
    }
    void TearDown() override
    {
        // Values a test left in its slots go through their destructors here, so the slot list and
        // the block count can be checked for what even a full release leaves behind.
        ReleaseAllSlots();
        EXPECT_EQ(slotList, nullptr);
        EXPECT_EQ(LiveBlocks(), baseline_) << "the registry left blocks behind";
        // Switches off a failure that was armed and not used up, which would otherwise hit the
        // next test.
        KitTestFailAllocation(0);
    }
    int32_t baseline_ = 0;
};

// A handle is an address, so the registry has to find it in its list before it reads through it.
// The handle gone points at freed memory and makes that matter.
TEST_F(RegistryTest, HandlesThatNameNoSlotAreRejectedAndChangeNothing)
{
    // On an empty registry, and for SLOT_NONE and a destroyed slot on a full one.
    EXPECT_EQ(SlotGetValue(SLOT_NONE), nullptr);
    EXPECT_EQ(SlotSetValue(SLOT_NONE, Value(1)), 0);
    EXPECT_EQ(SlotDestroy(SLOT_NONE), 0);
    EXPECT_EQ(slotList, nullptr);

    SlotHandle kept = SlotCreate(RecordDestroy);
    SlotHandle gone = SlotCreate(RecordDestroy);
    ASSERT_EQ(SlotDestroy(gone), 1);
    int32_t live = LiveBlocks();
    for (SlotHandle handle : {SLOT_NONE, gone}) {
        EXPECT_EQ(SlotGetValue(handle), nullptr);
        EXPECT_EQ(SlotSetValue(handle, Value(2)), 0);
        EXPECT_EQ(SlotDestroy(handle), 0);
    }
    // A set that was refused must not leave an entry it had already allocated.
    EXPECT_EQ(LiveBlocks(), live);
    // The newest slot stands at the head of the list, so with gone removed the head has to be kept
    // again.
    EXPECT_EQ(slotList, reinterpret_cast<ContextSlot*>(kept));
    EXPECT_TRUE(destroyed.empty());
}

// A replaced value is dropped, not destroyed: whoever stored it still has to release it. The
// second set reuses the thread's entry, so the count stays at 1.
TEST_F(RegistryTest, SecondSetReplacesTheValueWithoutDestructor)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    EXPECT_EQ(SlotSetValue(slot, Value(1)), 1);
    EXPECT_EQ(SlotSetValue(slot, Value(2)), 1);
    EXPECT_EQ(SlotGetValue(slot), Value(2));
    EXPECT_EQ(EntryCount(slot), 1);
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(RegistryTest, ThreadsKeepValuesOfTheirOwn)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    ASSERT_EQ(SlotSetValue(slot, Value(10)), 1);
    // Starts as a value that nobody stores, so the null expected below can only come from the
    // lookup on the other thread.
    void* seenByOther = Value(99);
    OnOtherThread([&] {
        seenByOther = SlotGetValue(slot);
        SlotSetValue(slot, Value(20));
        EXPECT_EQ(SlotGetValue(slot), Value(20));
        // Takes this thread's entry away before it ends; the calling thread's entry keeps the slot
        // alive.
        ReleaseThreadEntries();
    });
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(SlotGetValue(slot), Value(10));
}

// A detach removes a slot when it takes the last entry out of it. Here first and second keep the
// calling thread's entries, and untouched had no entry to lose, so all three stay.
TEST_F(RegistryTest, ThreadDetachReleasesOnlyThatThreadsEntries)
{
    SlotHandle first = SlotCreate(RecordDestroy);
    SlotHandle second = SlotCreate(RecordDestroy);
    SlotHandle untouched = SlotCreate(RecordDestroy);  // empty before the detach: survives it
    SlotSetValue(first, Value(1));
    SlotSetValue(second, Value(2));
    OnOtherThread([&] {
        SlotSetValue(first, Value(11));
        SlotSetValue(second, Value(12));
        ReleaseThreadEntries();
    });
    // Newest slot first.
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(12), Value(11)}));
    EXPECT_EQ(SlotGetValue(first), Value(1));
    EXPECT_EQ(SlotGetValue(second), Value(2));
    EXPECT_TRUE(Listed(first) && Listed(second) && Listed(untouched));
    // Two threads had set a value in first; the one entry left is the calling thread's.
    EXPECT_EQ(EntryCount(first), 1);
}

// The order matters: the destructor runs while the slot is still in the list, and the slot is
// unlinked and freed after that. From then on the old handle is refused like any unknown one.
TEST_F(RegistryTest, SlotEmptiedByThreadDetachGoesAfterItsDestructorRan)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    // Makes RecordDestroy note whether this slot is listed at the moment its value is destroyed.
    watchedSlot = slot;
    OnOtherThread([&] {
        SlotSetValue(slot, Value(5));
        ReleaseThreadEntries();
    });
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(5)}));
    EXPECT_EQ(slotListedDuring, (std::vector<bool>{true}));
    EXPECT_FALSE(Listed(slot));
    EXPECT_EQ(SlotSetValue(slot, Value(6)), 0);
    EXPECT_EQ(SlotGetValue(slot), nullptr);
}

TEST_F(RegistryTest, DestructorMayUseTheRegistryUnderEveryRelease)
{
    // It has no destructor, so a value stored here by ReentrantDestroy adds nothing to destroyed.
    // That is why the final list holds 1, 2 and 3 once each.
    scratchSlot = SlotCreate(nullptr);
    // Thread detach.
    reentrantSlot = SlotCreate(ReentrantDestroy);
    // The thread's entry is the only one in the slot, so the detach frees the slot as well, and
    // the next part has to create a new one.
    OnOtherThread([&] {
        SlotSetValue(reentrantSlot, Value(1));
        ReleaseThreadEntries();
    });
    // Slot destruction.
    reentrantSlot = SlotCreate(ReentrantDestroy);
    SlotSetValue(reentrantSlot, Value(2));
    EXPECT_EQ(SlotDestroy(reentrantSlot), 1);
    // Release of everything.
    reentrantSlot = SlotCreate(ReentrantDestroy);
    SlotSetValue(reentrantSlot, Value(3));
    ReleaseAllSlots();
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(1), Value(2), Value(3)}));
}

TEST_F(RegistryTest, ReleaseAllGoesNewestSlotFirstNewestEntryFirst)
{
    SlotHandle older = SlotCreate(RecordDestroy);
    SlotHandle newer = SlotCreate(RecordDestroy);
    SlotCreate(nullptr);  // a slot without destructor is simply freed
    SlotSetValue(older, Value(1));
    SlotSetValue(newer, Value(2));
    std::thread other([&] {
        SlotSetValue(older, Value(3));
        SlotSetValue(newer, Value(4));
    });
    other.join();  // its entries stay: no detach was delivered
    ReleaseAllSlots();
    // Both lists grow at the front. The slots stand as newer, then older; newer holds 4 then 2,
    // and older holds 3 then 1. Walking them from the front gives 4, 2, 3, 1.
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(4), Value(2), Value(3), Value(1)}));
    EXPECT_EQ(slotList, nullptr);
}

// Each thread remembers where it found its entry last; after every change of
// the lists a lookup must still give exactly what walking the entries gives.
TEST_F(RegistryTest, LookupsAgreeWithTheWalkAfterEveryChange)
{
    struct Case {
        const char* name;
        // Runs the steps; check() compares the calling thread's lookup and
        // set with the walk at each point that matters.
        std::function<void(OtherThread& a, OtherThread& b, const std::function<void(SlotHandle)>& check)> steps;
    };
    const Case cases[] = {
        {"other threads' entries, newer and older, released",
         [](OtherThread& a, OtherThread& b, const auto& check) {
             SlotHandle slot = SlotCreate(RecordDestroy);
             a.Run([&] { SlotSetValue(slot, Value(1)); });
             // The sets run in the order a, this thread, b, so the entries stand as 3, 2, 1 with
             // this thread's in the middle. Releasing b then removes an entry before it, and
             // releasing a removes one behind it.
             SlotSetValue(slot, Value(2));
             b.Run([&] { SlotSetValue(slot, Value(3)); });
             check(slot);
             b.Run([] { ReleaseThreadEntries(); });
             check(slot);
             a.Run([] { ReleaseThreadEntries(); });
             check(slot);
             b.Run([&] { SlotSetValue(slot, Value(4)); });  // may reuse a freed entry
             check(slot);
             // Asked on b itself, since what a thread remembers can only be checked by a lookup on
             // that thread.
             b.Run([&] { EXPECT_EQ(SlotGetValue(slot), Value(4)); });
         }},
        {"own entry released, then made again",
         [](OtherThread& a, OtherThread&, const auto& check) {
             SlotHandle slot = SlotCreate(RecordDestroy);
             a.Run([&] { SlotSetValue(slot, Value(1)); });  // keeps the slot alive
             SlotSetValue(slot, Value(2));
             check(slot);
             ReleaseThreadEntries();
             // Without the entry of a, the release above would have freed the slot, and the steps
             // below would test an unknown handle instead of a missing entry.
             ASSERT_TRUE(Listed(slot));
             check(slot);
             EXPECT_EQ(SlotGetValue(slot), nullptr);
             SlotSetValue(slot, Value(3));
             check(slot);
             EXPECT_EQ(SlotGetValue(slot), Value(3));
         }},
        {"slot destroyed and made again at the same address",
         [](OtherThread& a, OtherThread&, const auto& check) {
             SlotHandle slot = SlotCreate(RecordDestroy);
             SlotSetValue(slot, Value(1));
             // Gives a a remembered entry of its own for this slot, to be checked after the
             // address has been used again.
             a.Run([&] { SlotSetValue(slot, Value(2)); });
             check(slot);
             SlotDestroy(slot);
             check(slot);
             bool same = false;
             // At the same address the new handle equals the remembered one, so comparing handles
             // cannot show that the old entry is gone.
             SlotHandle again = SlotAt(slot, &same);
             // Another address does not fail the test: the checks below still hold, they just no
             // longer cover a reused handle.
             if (!same) std::printf("note: the allocator gave the slot another address\n");
             check(again);
             EXPECT_EQ(SlotGetValue(again), nullptr);
             // The first lookup a makes since the slot was destroyed, so what it remembers is
             // still from the old slot.
             a.Run([&] { EXPECT_EQ(SlotGetValue(again), nullptr); });
             SlotSetValue(again, Value(3));
             check(again);
         }},
        {"everything released, slot made again at the same address",
         [](OtherThread&, OtherThread&, const auto& check) {
             SlotHandle slot = SlotCreate(RecordDestroy);
             SlotSetValue(slot, Value(1));
             check(slot);
             // Removes the slot and its entry in one call, without SlotDestroy or a thread detach,
             // so this way of removal has to make remembered entries stale too.
             ReleaseAllSlots();
             check(slot);
             bool same = false;
             SlotHandle again = SlotAt(slot, &same);
             check(again);
             EXPECT_EQ(SlotGetValue(again), nullptr);
         }},
        {"slot emptied by the last thread's detach, made again",
         [](OtherThread&, OtherThread& b, const auto& check) {
             SlotHandle slot = SlotCreate(RecordDestroy);
             // The whole case runs on b because the slot must be emptied by the same thread that
             // remembers it. No other thread has an entry, so the release takes the slot along.
             b.Run([&] {
                 SlotSetValue(slot, Value(1));
                 check(slot);
                 ReleaseThreadEntries();  // frees the slot
                 bool same = false;
                 SlotHandle again = SlotAt(slot, &same);
                 check(again);
                 EXPECT_EQ(SlotGetValue(again), nullptr);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New threads for each case, so nothing remembered in one case reaches the next.
        OtherThread a;
        OtherThread b;
        auto check = [](SlotHandle slot) {
            EXPECT_EQ(SlotGetValue(slot), WalkedValue(slot));
            // A set stores into the same entry the walk finds (or a new one).
            void* before = WalkedValue(slot);
            // A slot that is gone refuses the set, so for it the comparison of the two lookups is
            // all there is to check.
            if (Listed(slot)) {
                EXPECT_EQ(SlotSetValue(slot, Value(77)), 1);
                EXPECT_EQ(WalkedValue(slot), Value(77));
                EXPECT_EQ(SlotGetValue(slot), Value(77));
                // Puts the old value back so that a case can call check between its steps. If the
                // thread had no value, the slot reads null again afterwards, though the set may
                // have given the thread an entry.
                EXPECT_EQ(SlotSetValue(slot, before), 1);
            }
            EXPECT_EQ(SlotGetValue(slot), before);
        };
        c.steps(a, b, check);
        // Runs while a and b are idle in their wait, so no thread uses the lists. It also takes
        // the entries they still have, for which no detach is made.
        ReleaseAllSlots();
    }
}


// A thread that found its entry takes it from what it remembers, until a
// removal anywhere makes it look again; after each kind of removal it gives
// what the walk gives.
TEST_F(RegistryTest, RememberedLookupAfterEachKindOfRemovalAgreesWithTheWalk)
{
    for (const registrytest::RemovalCase& c : registrytest::RemovalCases()) {
        SCOPED_TRACE(c.name);
        // The new thread starts with nothing remembered, so what it looks up depends on the steps
        // of this case alone.
        const registrytest::Lookup lookup = registrytest::RunOnNewThread(c, RecordDestroy);
        EXPECT_EQ(lookup.found, lookup.walked);
        ReleaseAllSlots();
    }
}

// Waits up to five seconds for flag.
bool WaitFor(const std::atomic<bool>& flag)
{
    // The steady clock keeps the limit right when the system time is changed. The flag is read
    // once more at the end, so a flag set at the last moment still counts, and a missing one gives
    // false instead of a hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    return flag.load();
}

TEST_F(RegistryTest, RememberedLookupTakesNoLockUntilSomethingIsRemoved)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    // The flags lead reader and test through fixed steps: ready, go, done, again, doneAgain. They
    // also order the plain pointers: first is written before done is set, and second is read after
    // the join.
    std::atomic<bool> ready{false}, go{false}, done{false}, again{false}, doneAgain{false};
    void* first = nullptr;
    void* second = nullptr;
    std::thread reader([&] {
        SlotSetValue(slot, Value(1));
        // The lookup before ready makes sure the thread has remembered its entry by the time the
        // lock is taken.
        SlotGetValue(slot);
        ready = true;
        WaitFor(go);
        first = SlotGetValue(slot);
        done = true;
        WaitFor(again);
        second = SlotGetValue(slot);
        doneAgain = true;
    });
    ASSERT_TRUE(WaitFor(ready));

    // registryLock held here: the remembered entry answers all the same.
    AcquireSpinLock(&registryLock);
    // Set after the lock is taken; otherwise the lookup could finish early and prove nothing about
    // the lock.
    go = true;
    // Kept in a variable and checked after the unlock, so that a reader that did wait for the lock
    // can go on.
    const bool answered = WaitFor(done);
    ReleaseSpinLock(&registryLock);
    EXPECT_TRUE(answered) << "the lookup waited for registryLock";
    // If the lookup was held up by the lock, it finishes now; first must not be read before it has
    // been written.
    WaitFor(done);
    EXPECT_EQ(first, Value(1));

    // After another thread's entry went, the lookup walks under the lock.
    std::thread([&] {
        // This thread's entry is not the reader's, yet its removal has to make the reader look
        // again: the registry counts removals as a whole, not by thread.
        SlotSetValue(slot, Value(2));
        ReleaseThreadEntries();
    }).join();
    AcquireSpinLock(&registryLock);
    again = true;
    // Gives a lookup that needs no lock ample time to finish. A slow reader cannot make the check
    // below fail, because it expects the flag to be still unset.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(doneAgain.load()) << "the lookup after a removal did not wait for registryLock";
    ReleaseSpinLock(&registryLock);
    reader.join();
    // The walk finds the reader's own entry, which the other thread's release left alone.
    EXPECT_EQ(second, Value(1));
}

#if !defined(_WIN32)
// A forked child goes on with the parent's thread-local memory under a new
// thread id: the parent's entries are not the child's.
TEST_F(RegistryTest, ForkedChildDoesNotFindItsParentsEntry)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    SlotSetValue(slot, Value(1));
    // This lookup makes the parent thread remember its entry, and the fork copies that memory into
    // the child.
    ASSERT_EQ(SlotGetValue(slot), Value(1));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child first finds nothing, then makes an entry of its own. The count of 2 is the
        // copied entry of the parent plus the new one.
        bool ok = SlotGetValue(slot) == nullptr && SlotSetValue(slot, Value(2)) == 1 &&
                  SlotGetValue(slot) == Value(2) && EntryCount(slot) == 2;
        // _exit skips the exit handlers and the flushing of buffers copied from the parent. The
        // exit code carries the result, because a failed expectation in the child would not reach
        // the parent's test run.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child wrote 2 into its own copy of memory, so the parent still sees 1.
    EXPECT_EQ(SlotGetValue(slot), Value(1));
}

// A child forked while another thread holds contextLock or registryLock
// finds both free: the fork waits for the holder, and the child takes each
// lock and uses the registry.
TEST_F(RegistryTest, ForkWhileAnotherThreadHoldsALockLeavesTheChildTheLocks)
{
    for (SpinLock* lock : {&contextLock, &registryLock}) {
        SCOPED_TRACE(lock == &contextLock ? "contextLock" : "registryLock");
        SlotHandle slot = SlotCreate(RecordDestroy);
        std::atomic<bool> held{false};
        std::thread holder([&] {
            AcquireSpinLock(lock);
            // Set once the lock is held, so the fork below starts within the 200 milliseconds in
            // which the holder keeps it.
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ReleaseSpinLock(lock);
        });
        ASSERT_TRUE(WaitFor(held));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Both locks are taken on each pass, not just the one the holder had, so a lock left
            // taken by the fork itself would hang the child too.
            AcquireSpinLock(&contextLock);
            AcquireSpinLock(&registryLock);
            ReleaseSpinLock(&registryLock);
            ReleaseSpinLock(&contextLock);
            // The registry has to work after the fork, and both counters must be back at 0, so no
            // hold from the parent is left in the child's copy.
            bool ok = SlotSetValue(slot, Value(3)) == 1 && SlotGetValue(slot) == Value(3) &&
                      contextLock.counter == 0 && registryLock.counter == 0;
            _exit(ok ? 0 : 1);
        }
        holder.join();
        int status = 0;
        pid_t ended = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // With WNOHANG, waitpid gives 0 while the child is running. Polling up to a limit of ten
        // seconds keeps a child stuck on a lock from hanging the whole test run.
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            // A child spinning on a lock does not end by itself. The second waitpid then collects
            // it, so no dead process entry is left.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child hung on a lock";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The parent's side counts as well: after the holder's release and the fork, neither lock
        // may still be held here.
        EXPECT_EQ(contextLock.counter, 0);
        EXPECT_EQ(registryLock.counter, 0);
        ReleaseAllSlots();
    }
}
#endif

TEST_F(RegistryTest, ExhaustedMemoryFailsCleanly)
{
    // Makes the next allocation fail, and just that one: the SlotCreate further down works without
    // switching the failure off.
    KitTestFailAllocation(1);
    EXPECT_EQ(SlotCreate(RecordDestroy), SLOT_NONE);
    EXPECT_EQ(slotList, nullptr);

    SlotHandle slot = SlotCreate(RecordDestroy);
    // The slot exists already, so the allocation that fails now is the one for the entry. The set
    // reports 0 and must not leave a half-made entry in the list.
    KitTestFailAllocation(1);
    EXPECT_EQ(SlotSetValue(slot, Value(1)), 0);
    EXPECT_EQ(EntryCount(slot), 0);
    EXPECT_EQ(SlotGetValue(slot), nullptr);
}

TEST_F(RegistryTest, DllMainCountsAttachesAndReleasesOnTheBalancingDetach)
{
    // The count is a global that outlives a test, so a wrong start would shift the balance checked
    // below.
    ASSERT_EQ(attachCount, 0);
    SlotHandle slot = SlotCreate(RecordDestroy);
    SlotSetValue(slot, Value(7));

    // The count goes to 2 with the two process attaches. The thread attach and the unknown reason
    // 77 return 1 and leave it alone. The first detach brings it to 1 and releases nothing; the
    // second brings it to 0 and releases the slot with its value 7.
    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, MODULE_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, 77, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_DETACH, nullptr), 1);
    EXPECT_TRUE(Listed(slot));
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(slotList, nullptr);
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(7)}));
    EXPECT_EQ(attachCount, 0);
}

TEST_F(RegistryTest, DllMainDetachWithoutAttachOrAtProcessEndReleasesNothing)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    SlotSetValue(slot, Value(8));

    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_DETACH, nullptr), 1);
    // The release belongs to a count that reaches exactly 0. Here it goes from 0 to -1, so the
    // slot stays.
    EXPECT_EQ(attachCount, -1);
    EXPECT_TRUE(Listed(slot));
    // Put back by hand, since the attach and detach below and the other tests count from 0.
    attachCount = 0;

    // The process is ending: the system reclaims everything itself.
    int processEnding = 1;
    DllMain(nullptr, MODULE_PROCESS_ATTACH, nullptr);
    // A non-null last argument is how DllMain is told that the process is ending, and the address
    // of a local will do for that. The count still returns to 0, but the release is left out.
    EXPECT_EQ(DllMain(nullptr, MODULE_PROCESS_DETACH, &processEnding), 1);
    EXPECT_EQ(attachCount, 0);
    EXPECT_TRUE(Listed(slot));
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(RegistryTest, DllMainThreadDetachReleasesTheCallingThreadsEntries)
{
    SlotHandle slot = SlotCreate(RecordDestroy);
    SlotSetValue(slot, Value(1));
    OnOtherThread([&] {
        SlotSetValue(slot, Value(2));
        // Called on the thread that is going, because the detach releases the entries of whichever
        // thread calls it. The other thread's value 1 therefore stays.
        EXPECT_EQ(DllMain(nullptr, MODULE_THREAD_DETACH, nullptr), 1);
    });
    EXPECT_EQ(destroyed, (std::vector<void*>{Value(2)}));
    EXPECT_EQ(SlotGetValue(slot), Value(1));
}

}  // namespace
