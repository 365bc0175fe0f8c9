// What the tests read off the stand-in kit runtime library.
#pragma once

#include "kit/kit_test_hooks.h"

inline KitTestCounters ReadKitCounters()
{
    KitTestCounters counters{};
    KitTestReadCounters(&counters);
    return counters;
}

inline int32_t LiveBlocks()
{
    return ReadKitCounters().liveBlocks;
}
