// Thread contexts, settings snapshots and redirected file access.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "context/dll_main.h"
#include "context/kit_runtime.h"
#include "context/redirected_io.h"
#include "tests/support/context_fixture.h"
#include "tests/support/memory_files.h"

namespace {

using ContextTest = ContextFixture;

// File functions that record their arguments and answer with set values.
struct Recorded {
    const char* name;
    int32_t handle, flags, mode, offset, origin;
    const void* buffer;
    uint32_t count;
    uintptr_t user;
};
// Each function below overwrites the whole record, so a test must check it before its next
// redirected call. Fields that a call does not have are left zero or null.
Recorded recorded;

int32_t STDCALL RecordOpen(const char* name, int32_t flags, int32_t mode, uintptr_t user)
{
    recorded = {name, 0, flags, mode, 0, 0, nullptr, 0, user};
    // The first letter picks the result: "name" gives 1234 and "xfails" gives -1, so one function
    // serves both the success and the failure check.
    return name[0] == 'x' ? -1 : 1234;
}
uint32_t STDCALL RecordRead(int32_t handle, void* buffer, uint32_t count, uintptr_t user)
{
    recorded = {nullptr, handle, 0, 0, 0, 0, buffer, count, user};
    return 77;
}
uint32_t STDCALL RecordWrite(int32_t handle, const void* buffer, uint32_t count, uintptr_t user)
{
    recorded = {nullptr, handle, 0, 0, 0, 0, buffer, count, user};
    // Far above any count the tests pass, so a wrapper that cut the result down to the count would
    // show.
    return 0xFFFFFFFFu;
}
int32_t STDCALL RecordSeek(int32_t handle, int32_t offset, int32_t origin, uintptr_t user)
{
    recorded = {nullptr, handle, 0, 0, offset, origin, nullptr, 0, user};
    return 99;
}
int32_t STDCALL RecordClose(int32_t handle, uintptr_t user)
{
    recorded = {nullptr, handle, 0, 0, 0, 0, nullptr, 0, user};
    return 5;
}

ThreadContext RecordingSnapshot()
{
    ThreadContext snapshot{};
    snapshot.openFn = RecordOpen;
    snapshot.readFn = RecordRead;
    snapshot.writeFn = RecordWrite;
    snapshot.seekFn = RecordSeek;
    snapshot.closeFn = RecordClose;
    // Five different user values, so that a wrapper handing one function the value of another is
    // caught.
    snapshot.openUser = 0x1001;
    snapshot.readUser = 0x1002;
    snapshot.writeUser = 0x1003;
    snapshot.seekUser = 0x1004;
    snapshot.closeUser = 0x1005;
    return snapshot;
}

// Every byte of a snapshot set to a pattern, so that any field copied that
// should not be shows.
ThreadContext PatternSnapshot()
{
    ThreadContext snapshot;
    // Fills padding and unnamed bytes too, which member-wise assignment might miss; the byte
    // comparison looks at all of them.
    std::memset(&snapshot, 0xA5, sizeof snapshot);
    ThreadContext functions = RecordingSnapshot();
    // One copy replaces all five function pointers. It counts on them lying side by side from
    // openFn on, so a field put between them would break this helper.
    std::memcpy(&snapshot.openFn, &functions.openFn, 5 * sizeof(void*));
    // A value that can be recognised in lastState once the snapshot has been applied.
    snapshot.runtimeState = 0x5EED0001u;
    return snapshot;
}

// The first resolve creates the context and counts it; a second one on the same thread must return
// the same pointer and leave the count at 1.
TEST_F(ContextTest, NewContextHoldsExactlyTheDefaults)
{
    // Read beforehand so that the check is for one more call, whatever the counter stood at.
    int32_t firstContextCalls = ReadKitCounters().firstContextCalls;
    ThreadContext* context = ResolveThreadContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(liveContextCount, 1);
    EXPECT_EQ(ReadKitCounters().firstContextCalls, firstContextCalls + 1);

    EXPECT_EQ(context->openFn, KitDefaultOpen);
    EXPECT_EQ(context->readFn, KitDefaultRead);
    EXPECT_EQ(context->writeFn, KitDefaultWrite);
    EXPECT_EQ(context->seekFn, KitDefaultSeek);
    EXPECT_EQ(context->closeFn, KitDefaultClose);
    const uintptr_t users[] = {context->openUser, context->readUser, context->writeUser,
                               context->seekUser, context->closeUser};
    for (uintptr_t user : users) EXPECT_EQ(user, 0u);
    const int32_t settings[] = {context->sharedSetting1, context->sharedSetting2,
                                context->sharedSetting3, context->sharedSetting4,
                                context->sharedSetting5, context->sharedSetting6,
                                context->sharedSetting7, context->sharedSetting8,
                                context->sharedSetting9};
    // In the order of the array above: expected[4], the largest int32_t, belongs to
    // sharedSetting5. The message adds 1 because the loop counts from 0.
    const int32_t expected[] = {7, 150, 150, 1, 2147483647, 0, 0, -100, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(settings[i], expected[i]) << "sharedSetting" << i + 1;

    char tempPath[TEMP_PATH_SIZE] = {};
    ASSERT_GT(PlatformTempPath(TEMP_PATH_SIZE, tempPath), 0u);
    EXPECT_STREQ(context->tempPath, tempPath);
    EXPECT_EQ(context->hotKeyWindow, nullptr);
    EXPECT_EQ(context->hotKeyVirtualKey, 0);
    EXPECT_EQ(context->hotKeyModifiers, 0u);
    EXPECT_EQ(context->hotKeyCallback, nullptr);
    EXPECT_EQ(context->hotKeyUser, 0u);
    EXPECT_EQ(context->runtimeState, KitGetState());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(context);
    // These ranges are fixed offsets into the structure and must be zero in a new context. Adding
    // or resizing a field shifts what they cover, so they have to be changed together with the
    // layout.
    for (size_t i : {0u, 1u, 2u, 3u}) EXPECT_EQ(bytes[i], 0);
    for (size_t i = 340; i < 356; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (size_t i = 376; i < 388; ++i) EXPECT_EQ(bytes[i], 0) << i;

    // The same context comes back for the same thread.
    EXPECT_EQ(ResolveThreadContext(), context);
    EXPECT_EQ(liveContextCount, 1);
}

TEST_F(ContextTest, NullSnapshotDoesNothing)
{
    // An unchanged allocation count shows that null returns before any context is made, not that
    // one is made and dropped again.
    int32_t allocations = ReadKitCounters().allocations;
    EXPECT_TRUE(ApplySettingsSnapshot(nullptr)) << "nothing to apply is no failure";
    EXPECT_EQ(liveContextCount, 0);
    EXPECT_EQ(ReadKitCounters().allocations, allocations);
}

// The expected content is built byte by byte: offsets 4 to 59 come from the snapshot and the
// others from the state before. Byte 3 keeps its old value, bytes 4 and 59 take the new one, and
// byte 60 keeps its old one.
TEST_F(ContextTest, SnapshotChangesOffsets4To59OnlyAndPassesItsState)
{
    // Once on a thread that has no context yet, once on one that has.
    for (bool contextFirst : {false, true}) {
        SCOPED_TRACE(contextFirst ? "existing context" : "new context");
        ThreadContext before{};
        if (contextFirst) {
            ThreadContext* context = ResolveThreadContext();
            ASSERT_NE(context, nullptr);
            // Neither value is a default, so resetting an existing context instead of copying into
            // it would show in the bytes that must stay.
            context->sharedSetting5 = 555;
            context->tempPath[0] = '!';
            std::memcpy(&before, context, sizeof before);
        } else {
            // With no context to copy from, the defaults plus the current runtime state stand for
            // what a new context holds before the snapshot goes in.
            InitContextDefaults(&before);
            before.runtimeState = KitGetState();
        }
        ThreadContext snapshot = PatternSnapshot();
        int32_t setStateCalls = ReadKitCounters().setStateCalls;

        EXPECT_TRUE(ApplySettingsSnapshot(&snapshot));
        // This lookup does not create a context, so a null here means that applying the snapshot
        // made none.
        ThreadContext* context = CurrentThreadContext();
        ASSERT_NE(context, nullptr);
        const uint8_t* now = reinterpret_cast<const uint8_t*>(context);
        const uint8_t* old = reinterpret_cast<const uint8_t*>(&before);
        const uint8_t* given = reinterpret_cast<const uint8_t*>(&snapshot);
        for (size_t i = 0; i < sizeof(ThreadContext); ++i) {
            bool copied = i >= 4 && i < 60;
            EXPECT_EQ(now[i], copied ? given[i] : old[i]) << "byte " << i;
        }
        // The state must reach the runtime in exactly one call, and as the snapshot's value rather
        // than the context's.
        EXPECT_EQ(ReadKitCounters().setStateCalls, setStateCalls + 1);
        EXPECT_EQ(ReadKitCounters().lastState, 0x5EED0001u);
        // Undoes this pass, so that the second one does not start from the pattern's state or from
        // the first pass's context.
        KitSetState(KIT_INITIAL_STATE);
        ReleaseAllSlots();
    }
}

// Applying a context to itself succeeds but skips the state call as well, unlike applying any
// other snapshot, which makes one.
TEST_F(ContextTest, OwnContextAsSnapshotChangesNothing)
{
    ThreadContext* context = ResolveThreadContext();
    ASSERT_NE(context, nullptr);
    context->sharedSetting1 = 42;
    int32_t setStateCalls = ReadKitCounters().setStateCalls;
    EXPECT_TRUE(ApplySettingsSnapshot(context));
    EXPECT_EQ(context->sharedSetting1, 42);
    EXPECT_EQ(ReadKitCounters().setStateCalls, setStateCalls);
}

TEST_F(ContextTest, RedirectionPassesArgumentsAndUserValuesAndResultsUnchanged)
{
    ThreadContext snapshot = RecordingSnapshot();
    ApplySettingsSnapshot(&snapshot);
    char buffer[8];

    EXPECT_EQ(RedirectedOpen("name", 0x102, 0x80), 1234);
    EXPECT_STREQ(recorded.name, "name");
    EXPECT_EQ(recorded.flags, 0x102);
    EXPECT_EQ(recorded.mode, 0x80);
    EXPECT_EQ(recorded.user, 0x1001u);
    // A failure from the user's function has to come back as it is, just like a handle.
    EXPECT_EQ(RedirectedOpen("xfails", 0, 0x100), -1);

    EXPECT_EQ(RedirectedRead(1234, buffer, 8), 77u);
    EXPECT_EQ(recorded.handle, 1234);
    EXPECT_EQ(recorded.buffer, buffer);
    EXPECT_EQ(recorded.count, 8u);
    EXPECT_EQ(recorded.user, 0x1002u);

    // A negative handle and a result larger than the count of 3: the wrapper must judge neither of
    // them.
    EXPECT_EQ(RedirectedWrite(-7, buffer, 3), 0xFFFFFFFFu);
    EXPECT_EQ(recorded.handle, -7);
    EXPECT_EQ(recorded.buffer, buffer);
    EXPECT_EQ(recorded.count, 3u);
    EXPECT_EQ(recorded.user, 0x1003u);

    // The negative offset checks that the sign survives the way through the wrapper.
    EXPECT_EQ(RedirectedSeek(1234, -16, 1), 99);
    EXPECT_EQ(recorded.offset, -16);
    EXPECT_EQ(recorded.origin, 1);
    EXPECT_EQ(recorded.user, 0x1004u);

    RedirectedClose(1234);
    EXPECT_EQ(recorded.handle, 1234);
    EXPECT_EQ(recorded.user, 0x1005u);
}

TEST_F(ContextTest, NullSnapshotKeepsWhatTheLastSnapshotGave)
{
    ThreadContext snapshot = RecordingSnapshot();
    ApplySettingsSnapshot(&snapshot);
    ApplySettingsSnapshot(nullptr);
    // 99 is RecordSeek's answer, so the recording functions are still in place after the null
    // snapshot.
    EXPECT_EQ(RedirectedSeek(1, 2, 0), 99);
}

// Both file sets hold the name "a" with different contents, so the bytes read tell which set
// answered: three bytes here, a single 9 in the other thread.
TEST_F(ContextTest, ThreadsWithDifferentSnapshotsSeeTheirOwn)
{
    MemoryFiles mine, theirs;
    mine.files["a"] = {1, 2, 3};
    theirs.files["a"] = {9};
    ThreadContext mySnapshot = mine.Snapshot();
    ApplySettingsSnapshot(&mySnapshot);
    std::thread other([&] {
        ThreadContext theirSnapshot = theirs.Snapshot();
        ApplySettingsSnapshot(&theirSnapshot);
        int32_t handle = RedirectedOpen("a", 0, 0x100);
        uint8_t byte[3] = {};
        // Asks for three bytes of a one-byte file; the result is what was read, not what was asked
        // for.
        EXPECT_EQ(RedirectedRead(handle, byte, 3), 1u);
        EXPECT_EQ(byte[0], 9);
        RedirectedClose(handle);
        // The test sends the detach notice itself, on the thread whose context is to go, because
        // the context is found through the calling thread.
        DllMain(nullptr, MODULE_THREAD_DETACH, nullptr);
    });
    // Joining first means that this thread reads only after the other has applied its own
    // snapshot, and that the checks on theirs below do not race with it.
    other.join();
    int32_t handle = RedirectedOpen("a", 0, 0x100);
    uint8_t bytes[3] = {};
    EXPECT_EQ(RedirectedRead(handle, bytes, 3), 3u);
    EXPECT_EQ(bytes[2], 3);
    RedirectedClose(handle);
    EXPECT_EQ(mine.OpenHandles(), 0);
    EXPECT_EQ(theirs.OpenHandles(), 0);
    // The user value is the address of the file set, which ties the call to the right object.
    EXPECT_EQ(theirs.calls.front().user, reinterpret_cast<uintptr_t>(&theirs));
}

TEST_F(ContextTest, ThreadDetachDestroysTheThreadsContext)
{
    ASSERT_NE(ResolveThreadContext(), nullptr);  // this thread's context stays
    // Taken while this thread's context exists, so the counts match again only if everything
    // allocated for the other thread has been freed.
    int32_t blocks = LiveBlocks();
    std::thread other([&] {
        ThreadContext snapshot = RecordingSnapshot();
        ApplySettingsSnapshot(&snapshot);
        EXPECT_EQ(liveContextCount, 2);
        DllMain(nullptr, MODULE_THREAD_DETACH, nullptr);
        EXPECT_EQ(CurrentThreadContext(), nullptr);
    });
    other.join();
    EXPECT_EQ(liveContextCount, 1);
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_NE(CurrentThreadContext(), nullptr);
}

TEST_F(ContextTest, HotKeyClassLivesWhileAnyContextLives)
{
    ModuleHandle main = PlatformMainModule();
    EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, main), nullptr);
    ASSERT_NE(ResolveThreadContext(), nullptr);
    // Creating the first context registers the class, with no hot key set yet.
    EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, main), HotKeyWindowProc);

    // The last context goes: class unregistered, slot reset.
    DllMain(nullptr, MODULE_THREAD_DETACH, nullptr);
    EXPECT_EQ(liveContextCount, 0);
    EXPECT_EQ(threadContextSlot, SLOT_NONE);
    EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, main), nullptr);

    // A new cycle starts with a new slot, and works.
    ThreadContext snapshot = RecordingSnapshot();
    ApplySettingsSnapshot(&snapshot);
    EXPECT_NE(threadContextSlot, SLOT_NONE);
    EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, main), HotKeyWindowProc);
    // The answer from RecordSeek shows that the context of the new cycle took over the snapshot's
    // functions.
    EXPECT_EQ(RedirectedSeek(1, 0, 1), 99);
}

TEST_F(ContextTest, FailedCreationLeavesNothingBehind)
{
    // CreateThreadContext allocates the slot, the context and the registry
    // entry, in that order; each may fail.
    ThreadContext snapshot = RecordingSnapshot();
    for (int32_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        // The number picks which allocation from now on fails. With 3, the slot and the context
        // already exist when the registry entry fails, so both must be undone to get back to the
        // baseline.
        KitTestFailAllocation(failing);
        EXPECT_FALSE(ApplySettingsSnapshot(&snapshot)) << "the caller must learn it";
        EXPECT_EQ(CurrentThreadContext(), nullptr);
        EXPECT_EQ(liveContextCount, 0);
        EXPECT_EQ(threadContextSlot, SLOT_NONE);
        EXPECT_EQ(LiveBlocks(), baselineBlocks_);
    }
    // Zero switches the failures off; a count left armed could hit an allocation of a later test.
    KitTestFailAllocation(0);
    // The class registered by a failed creation stays, harmlessly.
    EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, PlatformMainModule()),
              HotKeyWindowProc);
    // No context is left whose end would unregister the class, so the test does it;
    // HotKeyClassLivesWhileAnyContextLives expects to start without one.
    PlatformUnregisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule());
}

TEST_F(ContextTest, FailedCreationKeepsTheSlotOfOtherThreads)
{
    // The slot is shared by all threads. A failed creation may free it only if it was the one that
    // allocated it, or this thread would lose the way to its context.
    ASSERT_NE(ResolveThreadContext(), nullptr);
    SlotHandle slot = threadContextSlot;
    std::thread other([&] {
        // The slot exists already, so the count begins one step later than in the test above: 1 is
        // the context here, not the slot.
        KitTestFailAllocation(1);  // the context itself
        EXPECT_EQ(ResolveThreadContext(), nullptr);
        KitTestFailAllocation(2);  // the registry entry
        EXPECT_EQ(ResolveThreadContext(), nullptr);
    });
    other.join();
    EXPECT_EQ(threadContextSlot, slot);
    EXPECT_EQ(liveContextCount, 1);
}

TEST_F(ContextTest, RedirectedCallsWithoutAnyContextFail)
{
    char buffer[4];
    // Armed again before each call, because every redirected call without a context tries to
    // create one, and the armed failure stops just one allocation.
    KitTestFailAllocation(1);
    EXPECT_EQ(RedirectedOpen("name", 0, 0x100), -1);
    KitTestFailAllocation(1);
    // Read and write report failure as 0 bytes, open and seek as -1.
    EXPECT_EQ(RedirectedRead(3, buffer, 4), 0u);
    KitTestFailAllocation(1);
    EXPECT_EQ(RedirectedWrite(3, buffer, 4), 0u);
    KitTestFailAllocation(1);
    EXPECT_EQ(RedirectedSeek(3, 0, 1), -1);
    KitTestFailAllocation(1);
    // There is no result to check; the call only has to return without a context to work on.
    RedirectedClose(3);
    KitTestFailAllocation(0);
    EXPECT_EQ(liveContextCount, 0);
    PlatformUnregisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule());
}

TEST_F(ContextTest, DestroyingNullChangesNothing)
{
    ASSERT_NE(ResolveThreadContext(), nullptr);
    // Counting a null as a destroyed context would take liveContextCount to 0 while this thread's
    // context is still alive.
    DestroyThreadContext(nullptr);
    EXPECT_EQ(liveContextCount, 1);
}

}  // namespace
