// The module as a loaded library: its exports, what loading and unloading do,
// and thread contexts that come and go with the threads that call it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "context/hot_key.h"
#include "common/result_codes.h"
#include "tests/support/filter_module.h"
#include "tests/support/kit_probe.h"
#include "tests/support/load_host.h"
#include "tests/support/memory_files.h"
#include "tests/support/save_host.h"
#include "tests/support/window_probe.h"
#include "tests/support/wpg_bytes.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace wpghost;

namespace {

using namespace wpgtest;

// Takes a non-null window procedure, looked up by class name under the main module, as proof that
// the class is registered. The tests use it to see whether a context is alive, since the class
// comes with the first context and goes with the last.
bool HotKeyClassRegistered()
{
    return ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, ProbeMainModule()) != nullptr;
}

// Describes a small in-memory file through the module on the calling thread.
int32_t DescribeOnce(const FilterModule& module)
{
    // The files, the snapshot, the description and the request are locals that the request points
    // to, so they have to outlive the module call. The calling thread matters too: the context
    // made by this call belongs to it, which is why some tests run this on a thread that ends and
    // one on the test's own thread.
    MemoryFiles files;
    files.files["f"] = SimpleFile(3, 2, 8, {});
    ThreadContext snapshot = files.Snapshot();
    FileDescription description{};
    DescribeRequest request{};
    request.fileHandle = files.Open("f");
    request.description = &description;
    request.settings = &snapshot;
    return ModuleInfo(module)(&request);
}

// Each test gets a fresh load of the module and is followed by the unload checks in TearDown, so a
// test that leaves contexts behind on purpose is still checked after its body has ended.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A module still mapped from an earlier test would keep its state, and the load below
        // would then not be a first load.
        ASSERT_FALSE(FilterModuleMapped());
        // Read before the module is loaded, so whatever loading allocates shows up as a difference
        // from the baseline.
        baseline_ = ReadKitCounters();
        std::string message;
        ASSERT_TRUE(OpenFilterModule(&module_, "", &message)) << message;
    }

    void TearDown() override
    {
        // Unloading has to come first: the three checks below describe the state after it, with
        // the fixture's thread still running.
        CloseFilterModule(&module_);
        EXPECT_FALSE(FilterModuleMapped()) << "the module stayed in memory after unloading";
        EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks) << "unloading left blocks behind";
        EXPECT_FALSE(HotKeyClassRegistered());
    }

    FilterModule module_;
    KitTestCounters baseline_{};
};

TEST_F(ModuleTest, ExportsItsOperationsAndLoadingCreatesNothing)
{
    EXPECT_EQ(ReadKitCounters().allocations, baseline_.allocations);
    EXPECT_EQ(ReadKitCounters().firstContextCalls, baseline_.firstContextCalls);
    EXPECT_FALSE(HotKeyClassRegistered());
#if defined(_WIN32)
    HMODULE handle = static_cast<HMODULE>(module_.handle);
    // MAKEINTRESOURCEA turns a number into the form GetProcAddress takes as an ordinal. Equal
    // addresses tie the ordinal to the name, so callers that import by number reach the same
    // function as those that import by name.
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(1)), GetProcAddress(handle, "DllMain"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(100)), GetProcAddress(handle, "fltInfo"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(101)), GetProcAddress(handle, "fltLoad"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(102)), GetProcAddress(handle, "fltSave"));
    // These lie around the assigned ordinals: 2 follows 1, 50 is inside the gap, 99 comes just
    // before 100 and 103 just after 102.
    for (int ordinal : {2, 50, 99, 103}) {
        EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
#endif
}

TEST_F(ModuleTest, ThreadsContextGoesWhenTheThreadEnds)
{
    // The describe runs on a thread of its own because the end of that thread is what has to
    // release the context. The checks inside it see the context alive; the same checks after the
    // join see it gone.
    std::thread caller([&] {
        EXPECT_EQ(DescribeOnce(module_), RC_OK);
        EXPECT_TRUE(HotKeyClassRegistered()) << "the first context registers the class";
        EXPECT_GT(LiveBlocks(), baseline_.liveBlocks);
    });
    caller.join();
    EXPECT_EQ(ReadKitCounters().firstContextCalls, baseline_.firstContextCalls + 1);
    EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks) << "the ended thread's context is still there";
    EXPECT_FALSE(HotKeyClassRegistered()) << "the last context unregisters the class";

    // The next thread starts a new cycle.
    std::thread next([&] { EXPECT_EQ(DescribeOnce(module_), RC_OK); });
    next.join();
    // The count moves from 1 to 2 above the baseline because no context was left when the second
    // thread came, so its context was a first one again.
    EXPECT_EQ(ReadKitCounters().firstContextCalls, baseline_.firstContextCalls + 2);
    EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks);
}

TEST_F(ModuleTest, UnloadingReleasesTheContextsOfLiveThreads)
{
    // Made on the fixture's own thread, which is still running when TearDown unloads the module.
    // No thread end can release this context, so the unload has to.
    EXPECT_EQ(DescribeOnce(module_), RC_OK);  // this thread's context lives on
    EXPECT_GT(LiveBlocks(), baseline_.liveBlocks);
    EXPECT_TRUE(HotKeyClassRegistered());
    // TearDown unloads and checks that everything went.
}

TEST_F(ModuleTest, ThreadsLoadingAtOnceEachUseTheirOwnFiles)
{
    constexpr int THREADS = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            MemoryFiles files;
            // The four threads get 0x10, 0x20, 0x30 and 0x40, so a row decoded from another
            // thread's file shows up as a wrong pixel.
            uint8_t value = static_cast<uint8_t>(0x10 * (t + 1));
            // A row is one pair of bytes: 0x85 is 0x80 plus a run length of 5, followed by the
            // value to repeat. Three pairs fill the three rows of five pixels.
            files.files["f"] = SimpleFile(5, 3, 8, {0x85, value, 0x85, value, 0x85, value});
            ThreadContext snapshot = files.Snapshot();
            for (int n = 0; n < 40; ++n) {
                BitmapDescription bitmap{};
                bitmap.bitsPerPixel = 8;
                bitmap.height = 3;
                // The row callback is a plain function pointer and cannot capture, so its results
                // travel through this struct, passed as an integer in rowCallbackUser. A new one
                // is made for each load, so counts do not carry over.
                struct Seen {
                    uint8_t value;
                    int rows;
                    bool wrong;
                } seen{value, 0, false};
                LoadRequest request{};
                request.fileName = "f";
                request.bitmap = &bitmap;
                request.rowCallbackUser = reinterpret_cast<uintptr_t>(&seen);
                // Smaller than the six code bytes of the picture, so decoding has to go on across
                // buffer refills.
                request.readBufferSize = 3;
                request.settings = &snapshot;
                request.rowCallback = [](uintptr_t user, BitmapDescription*, uint8_t* row, int32_t,
                                         int32_t, int32_t, uintptr_t) STDCALL -> int32_t {
                    auto* s = reinterpret_cast<Seen*>(user);
                    ++s->rows;
                    // The |= keeps an earlier mismatch, so one wrong pixel in one row is enough to
                    // fail the load.
                    for (int i = 0; i < 5; ++i) s->wrong |= row[i] != s->value;
                    return 1;
                };
                // The row count is checked as well as the result, since a load that returned RC_OK
                // after two rows would otherwise pass. The counter is atomic because four threads
                // may add to it.
                if (ModuleLoad(module_)(&request) != RC_OK || seen.rows != 3 || seen.wrong) ++failures;
            }
            // Checked once after the 40 loads: a handle left open by one of them is still counted
            // here.
            if (files.OpenHandles() != 0) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks);
}

// Runs f on a new thread, one that has no context yet, and returns its result.
template <typename F>
int32_t OnNewThread(F f)
{
    // Written by the new thread and read after the join, which orders the two accesses, so a plain
    // int is enough.
    int32_t result = 0;
    std::thread thread([&] { result = f(); });
    thread.join();
    return result;
}

// Tells whether the file was there and deletes it if so. One call therefore both checks a case and
// cleans up for the next, and a second call in a row gives false.
bool OnRealDisk(const char* name)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file != nullptr) {
        // Closed before the removal, because Windows does not remove a file that is still open
        // this way.
        std::fclose(file);
        std::remove(name);
    }
    return file != nullptr;
}

struct NoContextCase {
    const char* name;
    bool snapshot;                     // whether the requests carry one
    // Counting starts at 1 for the first allocation. The case without a snapshot needs failures
    // that last through the whole operation, as its later file calls must still find no context.
    int32_t failFirst, failCount;      // the allocations that fail, counted from the call
    int32_t info, load, save;          // the results
    size_t saveCallbacks;              // prepare and release calls
};

// Describe, load and save each run on a new thread in each case, so each of them meets the first
// creation of a context and the allocation numbers in the table hold for it.
TEST_F(ModuleTest, SnapshotThatCannotBeAppliedStopsTheOperation)
{
    // No context is alive: a thread's first creation allocates the slot, the
    // context and the registry entry, in that order.
    const NoContextCase cases[] = {
        {"the slot cannot be made", true, 1, 1, RC_BAD_FORMAT, RC_NO_MEMORY, RC_NO_MEMORY, 0},
        {"the context cannot be made", true, 2, 1, RC_BAD_FORMAT, RC_NO_MEMORY, RC_NO_MEMORY, 0},
        {"the entry cannot be made", true, 3, 1, RC_BAD_FORMAT, RC_NO_MEMORY, RC_NO_MEMORY, 0},
        // Without a snapshot the operations go on as ever, and their file
        // calls fail for want of a context.
        {"no snapshot", false, 1, -1, RC_BAD_FORMAT, RC_OPEN_FAILED, RC_CREATE_FAILED, 2},
    };
    constexpr char DISK_NAME[] = "module-test-no-context.wpg";
    // Removes a file left by an earlier run, which would otherwise make the first case fail its
    // disk check.
    OnRealDisk(DISK_NAME);
    for (const NoContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The failures are armed inside the new thread, right before the operation, and switched
        // off with 0 right after it, so the count starts at the operation's own first allocation
        // and the setup of the next step is not hit.
        auto failing = [&](auto operation) {
            return OnNewThread([&] {
                KitTestFailAllocations(c.failFirst, c.failCount);
                int32_t result = operation();
                KitTestFailAllocation(0);
                return result;
            });
        };

        MemoryFiles files;
        files.files["f"] = SimpleFile(3, 2, 8, {});
        ThreadContext snapshot = files.Snapshot();
        FileDescription description{};
        DescribeRequest describe{};
        describe.fileHandle = files.Open("f");
        describe.description = &description;
        describe.settings = c.snapshot ? &snapshot : nullptr;
        // Describe gives RC_BAD_FORMAT in all four cases, so unlike load and save it does not tell
        // its caller that memory ran out.
        EXPECT_EQ(failing([&] { return ModuleInfo(module_)(&describe); }), c.info);
        // The Open above is the test's own and is not recorded in calls, so an empty list means
        // the module did not touch the file.
        EXPECT_TRUE(files.calls.empty());
        EXPECT_EQ(description.formatCode, 0);

        LoadHost load;
        load.files.files["image.wpg"] = SimpleFile(3, 2, 8, {0x83, 1, 0x83, 2});
        load.request.settings = c.snapshot ? &load.snapshot : nullptr;
        EXPECT_EQ(failing([&] { return ModuleLoad(module_)(&load.request); }), c.load);
        EXPECT_TRUE(load.files.calls.empty());
        EXPECT_TRUE(load.rows.empty());

        SaveHost save(1, 1, 8);
        // A real name on disk: a save that fell back from the snapshot's functions to real files
        // would leave a file that OnRealDisk finds.
        save.request.fileName = DISK_NAME;
        save.request.settings = c.snapshot ? &save.snapshot : nullptr;
        EXPECT_EQ(failing([&] { return ModuleSave(module_)(&save.request); }), c.save);
        EXPECT_TRUE(save.files.calls.empty());
        // The 2 of the last case is one prepare and one release with no row asked for. Adding the
        // row calls makes an unexpected row request break the total.
        EXPECT_EQ(save.prepareCalls + save.releaseCalls.size() + save.getRowCalls.size(),
                  c.saveCallbacks);

        EXPECT_FALSE(OnRealDisk(DISK_NAME)) << "the save went to the kit's own file functions";
        // When the entry fails, the slot and the context have already been allocated, so a failed
        // creation must not leave them behind.
        EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks);
    }
    // A failed first creation leaves the hot-key class registered (a thread
    // with no context arms its hot key on the shared fallback context, whose
    // window needs the class); the next context's end takes it away.
    OnNewThread([&] { return DescribeOnce(module_); });
}

}  // namespace
