// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t MB = 1024 * 1024;

// Reservations side by side share the memory available: each is granted
// only what the others leave, says what they hold when it is refused, grows
// by what it lacks, and gives it back when it goes.
TEST(memory_reservation, shares_the_memory_available_between_reservations) {
    ASSERT_EQ(reserved_memory_bytes(), 0);
    {
        memory_reservation first;
        EXPECT_EQ(first.hold_at_least(600 * MB, 1000 * MB), "");
        EXPECT_EQ(reserved_memory_bytes(), 600 * MB);

        memory_reservation second;
        EXPECT_EQ(second.hold_at_least(500 * MB, 1000 * MB),
                  "500 MB needed, 1000 MB available (600 MB of it held for other images being read)");
        EXPECT_EQ(second.bytes(), 0) << "a refused reservation takes nothing";
        EXPECT_EQ(second.hold_at_least(400 * MB, 1000 * MB), "");

        // Growing takes only the part not yet held; what is held already
        // counts as its own, not as another's.
        EXPECT_EQ(first.hold_at_least(600 * MB, 1000 * MB), "");
        EXPECT_EQ(first.hold_at_least(601 * MB, 1000 * MB),
                  "601 MB needed, 1000 MB available (400 MB of it held for other images being read)");
        EXPECT_EQ(first.bytes(), 600 * MB);
        second.release();
        EXPECT_EQ(first.hold_at_least(900 * MB, 1000 * MB), "");
        EXPECT_EQ(reserved_memory_bytes(), 900 * MB);

        // Moved, the reservation is still held once.
        memory_reservation moved = std::move(first);
        EXPECT_EQ(reserved_memory_bytes(), 900 * MB);
        EXPECT_EQ(moved.bytes(), 900 * MB);
    }
    EXPECT_EQ(reserved_memory_bytes(), 0) << "released when it goes";
}

TEST(memory_reservation, alone_it_is_refused_as_before_and_unknown_memory_never_refuses) {
    memory_reservation alone;
    EXPECT_EQ(alone.hold_at_least(300 * MB, 200 * MB), "300 MB needed, 200 MB available");
    EXPECT_EQ(alone.hold_at_least(300 * MB, -1), "");
    EXPECT_EQ(alone.bytes(), 300 * MB);
}

}  // namespace
