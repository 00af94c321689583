// Scratch takes one block per request and gives it back; a failed request
// leaves it empty. The fault seam itself is checked on the way.
#include "alloc_fault.h"
#include "scratch.h"

#include <gtest/gtest.h>

namespace {

using veltharion::Scratch;
using veltharion::test::allocation_count;
using veltharion::test::AllocationFault;
using veltharion::test::live_allocations;

TEST(Scratch, OneRequestPerBlockAllGivenBack) {
    const std::uint64_t before = allocation_count();
    // Both counters are compared with their values at entry, because other allocations in the
    // process may already have been counted.
    const std::int64_t live = live_allocations();
    {
        Scratch a(16);
        EXPECT_TRUE(a.ok());
        Scratch b(1);
        EXPECT_TRUE(b.ok());
        EXPECT_EQ(live_allocations(), live + 2);
    }
    EXPECT_EQ(allocation_count(), before + 2);
    EXPECT_EQ(live_allocations(), live);
}

TEST(Scratch, FaultFailsOnlyTheNthRequestFromNow) {
    // The count starts when the guard is built: requests one and two succeed, the third fails, and
    // the fourth succeeds again. The failed request still counts, hence 4.
    AllocationFault fault(3);
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_FALSE(fault.fired());
    EXPECT_FALSE(Scratch(8).ok());
    EXPECT_TRUE(fault.fired());
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_EQ(fault.requests(), 4u);
    // The running count after a request serves as that request's number when its size is looked
    // up.
    EXPECT_EQ(veltharion::test::recorded_size(allocation_count()), 8u);
}

TEST(Scratch, ThrowingFormsThrowWhenTheirRequestFails) {
    const AllocationFault fault(1);
    EXPECT_THROW(static_cast<void>(new int(1)), std::bad_alloc);
    EXPECT_TRUE(fault.fired());
    // A guard built with 0 lets requests through and does not fire.
    const AllocationFault none(0);
    EXPECT_TRUE(Scratch(8).ok());
    EXPECT_FALSE(none.fired());
}

} // namespace
