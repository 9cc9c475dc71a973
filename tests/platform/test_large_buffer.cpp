// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/large_buffer.h"
#include "platform/parallel_blocks.h"

namespace {

// A fresh buffer, advised and populated in blocks on several threads, holds
// the value everywhere and nothing past its end; a buffer large enough is
// refilled in place. Sizes below a huge page, not a whole number of them and
// of many blocks.
TEST(large_buffer, assign_large_fills_fresh_and_reused_buffers_on_any_thread_count) {
    struct fill_case {
        std::size_t count;
        int threads;
    };
    const fill_case cases[] = {{1000, 1}, {1000, 4}, {(std::size_t(3) << 20) + 7, 1}, {(std::size_t(3) << 20) + 7, 6},
                               {std::size_t(9) << 20, 15}};
    for (const fill_case& c : cases) {
        set_thread_count(c.threads);
        std::vector<std::int32_t> buffer{1, 2, 3};
        assign_large(buffer, c.count, std::int32_t(-999));
        ASSERT_EQ(buffer.size(), c.count) << c.count << " on " << c.threads;
        EXPECT_EQ(buffer, std::vector<std::int32_t>(c.count, -999)) << c.count << " on " << c.threads;

        const std::int32_t* storage = buffer.data();
        assign_large(buffer, c.count / 2, std::int32_t(7));
        EXPECT_EQ(buffer.data(), storage);
        EXPECT_EQ(buffer, std::vector<std::int32_t>(c.count / 2, 7)) << c.count << " on " << c.threads;
    }
    set_thread_count(1);
}

}  // namespace
