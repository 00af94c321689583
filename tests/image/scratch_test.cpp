#include "scratch.h"

#include <gtest/gtest.h>

namespace {

using veltharion::ScopedScratchFault;
using veltharion::Scratch;
using veltharion::scratch_request_count;

TEST(Scratch, CountsEveryRequest) {
    const std::uint64_t before = scratch_request_count();
    {
        Scratch a(16);
        EXPECT_TRUE(a.ok());
        Scratch b(1);
        EXPECT_TRUE(b.ok());
    }
    EXPECT_EQ(scratch_request_count(), before + 2);
}

TEST(Scratch, FaultFailsOnlyTheNthRequestFromNow) {
    ScopedScratchFault fault(3);
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_FALSE(fault.fired());
    EXPECT_FALSE(Scratch(8).ok());
    EXPECT_TRUE(fault.fired());
    EXPECT_TRUE(Scratch(8).ok());
}

TEST(Scratch, FaultsNestAndEndWithTheirScope) {
    {
        ScopedScratchFault outer(2);
        {
            ScopedScratchFault inner(1);
            EXPECT_FALSE(Scratch(8).ok()); // inner's first, outer's first
        }
        EXPECT_FALSE(Scratch(8).ok()); // outer's second
        EXPECT_TRUE(outer.fired());
    }
    EXPECT_TRUE(Scratch(8).ok());
    ScopedScratchFault none(0);
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_FALSE(none.fired());
}

} // namespace
