// The module as a loaded library: its exports, what loading and unloading do,
// and thread contexts that come and go with the threads that call it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "context/hot_key.h"
#include "common/result_codes.h"
#include "tests/support/filter_module.h"
#include "tests/support/kit_probe.h"
#include "tests/support/memory_files.h"
#include "tests/support/window_probe.h"
#include "tests/support/wpg_bytes.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

using namespace wpgtest;

bool HotKeyClassRegistered()
{
    return ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, ProbeMainModule()) != nullptr;
}

// Describes a small in-memory file through the module on the calling thread.
int32_t DescribeOnce(const FilterModule& module)
{
    MemoryFiles files;
    files.files["f"] = SimpleFile(3, 2, 8, {});
    ThreadContext snapshot = files.Snapshot();
    FileDescription description{};
    DescribeRequest request{};
    request.fileHandle = files.Open("f");
    request.description = &description;
    request.settings = &snapshot;
    return module.info(&request);
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FilterModuleMapped());
        baseline_ = ReadKitCounters();
        std::string message;
        ASSERT_TRUE(OpenFilterModule(&module_, "", &message)) << message;
    }

    void TearDown() override
    {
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
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(1)), GetProcAddress(handle, "DllMain"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(100)), GetProcAddress(handle, "fltInfo"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(101)), GetProcAddress(handle, "fltLoad"));
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(102)), GetProcAddress(handle, "fltSave"));
    for (int ordinal : {2, 50, 99, 103}) {
        EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
#endif
}

TEST_F(ModuleTest, ThreadsContextGoesWhenTheThreadEnds)
{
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
    EXPECT_EQ(ReadKitCounters().firstContextCalls, baseline_.firstContextCalls + 2);
    EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks);
}

TEST_F(ModuleTest, UnloadingReleasesTheContextsOfLiveThreads)
{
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
            uint8_t value = static_cast<uint8_t>(0x10 * (t + 1));
            files.files["f"] = SimpleFile(5, 3, 8, {0x85, value, 0x85, value, 0x85, value});
            ThreadContext snapshot = files.Snapshot();
            for (int n = 0; n < 40; ++n) {
                BitmapDescription bitmap{};
                bitmap.bitsPerPixel = 8;
                bitmap.height = 3;
                struct Seen {
                    uint8_t value;
                    int rows;
                    bool wrong;
                } seen{value, 0, false};
                LoadRequest request{};
                request.fileName = "f";
                request.bitmap = &bitmap;
                request.rowCallbackUser = reinterpret_cast<uintptr_t>(&seen);
                request.readBufferSize = 3;
                request.settings = &snapshot;
                request.rowCallback = [](uintptr_t user, BitmapDescription*, uint8_t* row, int32_t,
                                         int32_t, int32_t, uintptr_t) STDCALL -> int32_t {
                    auto* s = reinterpret_cast<Seen*>(user);
                    ++s->rows;
                    for (int i = 0; i < 5; ++i) s->wrong |= row[i] != s->value;
                    return 1;
                };
                if (module_.load(&request) != RC_OK || seen.rows != 3 || seen.wrong) ++failures;
            }
            if (files.OpenHandles() != 0) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveBlocks(), baseline_.liveBlocks);
}

}  // namespace
