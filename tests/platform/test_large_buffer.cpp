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

// The unfilled buffer leaves only the elements made without a value unset:
// one made from a value, a copy or a push holds that value. Sized again, it
// keeps its storage when large enough, and a fresh one written in blocks on
// several threads reads back as written.
TEST(large_buffer, unfilled_buffers_hold_what_they_are_given) {
    const unfilled_vector<float> filled(1000, 2.5f);
    EXPECT_EQ(std::vector<float>(filled.begin(), filled.end()), std::vector<float>(1000, 2.5f));
    unfilled_vector<float> copied = filled;
    copied.push_back(-1.0f);
    copied.insert(copied.begin(), 3, 4.0f);
    ASSERT_EQ(copied.size(), 1004u);
    EXPECT_EQ(copied[0], 4.0f);
    EXPECT_EQ(copied[3], 2.5f);
    EXPECT_EQ(copied.back(), -1.0f);

    for (const int threads : {1, 6}) {
        set_thread_count(threads);
        const std::size_t count = (std::size_t(5) << 20) + 3;
        unfilled_vector<float> buffer{1.0f, 2.0f};
        assign_unfilled_large(buffer, count);
        ASSERT_EQ(buffer.size(), count);
        float* values = buffer.data();
        parallel_for_blocks(count, 1 << 16, [values](const work_block& block) {
            for (std::size_t i = block.begin; i < block.end; ++i) values[i] = static_cast<float>(i % 1021);
        });
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i) wrong += buffer[i] != static_cast<float>(i % 1021);
        EXPECT_EQ(wrong, 0u) << threads << " threads";

        const float* storage = buffer.data();
        assign_unfilled_large(buffer, count / 3);
        EXPECT_EQ(buffer.size(), count / 3);
        EXPECT_EQ(buffer.data(), storage) << threads << " threads";
    }
    set_thread_count(1);
}

}  // namespace
