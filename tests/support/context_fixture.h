// A fixture for tests of the module's own functions: every test starts with
// no thread context alive and must end with every block given back.
#pragma once

#include <gtest/gtest.h>

#include "context/hot_key.h"
#include "context/registry.h"
#include "context/thread_context.h"
#include "tests/support/kit_probe.h"
#include "tests/support/window_probe.h"

class ContextFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(liveContextCount, 0);
        ASSERT_EQ(threadContextSlot, SLOT_NONE);
        ASSERT_EQ(slotList, nullptr);
        baselineBlocks_ = LiveBlocks();
    }

    void TearDown() override
    {
        KitTestFailAllocation(0);
        ReleaseAllSlots();  // what the process detach does
        EXPECT_EQ(liveContextCount, 0);
        EXPECT_EQ(threadContextSlot, SLOT_NONE);
        EXPECT_EQ(LiveBlocks(), baselineBlocks_) << "blocks were left behind";
        EXPECT_EQ(ProbeWindowClassProcedure(HOTKEY_CLASS_NAME, PlatformMainModule()), nullptr)
            << "the hot-key class outlived the contexts";
        PlatformUnregisterWindowClass(HOTKEY_CLASS_NAME, PlatformMainModule());
    }

    int32_t baselineBlocks_ = 0;
};
