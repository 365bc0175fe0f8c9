// The registry built without its count of removals (REGISTRY_TEST_SKIP_
// REMOVAL_COUNT): a thread that remembered its entry then gives a value that
// is gone, after each kind of removal of its own entry, and the comparison
// with the walk that registry_test makes shows it. The stale value is seen
// without any freed memory being read or reused: the lookup answers from the
// thread's own record.
#include <gtest/gtest.h>

#include "tests/support/registry_removals.h"

namespace {

TEST(StaleRegistryTest, LookupsWithoutTheRemovalCountDisagreeWithTheWalk)
{
    for (const registrytest::RemovalCase& c : registrytest::RemovalCases()) {
        SCOPED_TRACE(c.name);
        const registrytest::Lookup lookup = registrytest::RunOnNewThread(c, nullptr);
        if (c.staleWithoutCount) {
            EXPECT_EQ(lookup.walked, nullptr);
            EXPECT_NE(lookup.found, nullptr) << "the value that went was not seen";
        } else {
            EXPECT_EQ(lookup.found, lookup.walked);
        }
        ReleaseAllSlots();
    }
}

}  // namespace
