#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel_blocks.h"

namespace {

class parallel_blocks : public testing::TestWithParam<int> {
protected:
    void SetUp() override { set_thread_count(GetParam()); }
    void TearDown() override { set_thread_count(1); }
};

// Every index is covered by exactly one block, and the blocks are the same
// for every thread count: fixed size, the last one short.
TEST_P(parallel_blocks, cover_the_range_once_in_fixed_blocks) {
    EXPECT_EQ(thread_count(), GetParam());
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(64), std::size_t(1001)}) {
        const std::size_t size = 64;
        std::vector<std::atomic<int>> visits(count);
        std::vector<work_block> seen(block_count(count, size), work_block{99, 99, 99});
        parallel_for_blocks(count, size, [&](const work_block& block) {
            seen[block.index] = block;
            for (std::size_t i = block.begin; i < block.end; ++i) ++visits[i];
        });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i], 1) << count << " " << i;
        for (std::size_t b = 0; b < seen.size(); ++b) {
            EXPECT_EQ(seen[b].index, b);
            EXPECT_EQ(seen[b].begin, b * size);
            EXPECT_EQ(seen[b].end, std::min(count, (b + 1) * size));
        }
    }
    EXPECT_EQ(block_count(1001, 64), 16u);
    EXPECT_EQ(block_count(5, 0), 5u);
}

// The pool is reused run after run, also from inside a block, and a block's
// exception reaches the caller and leaves the pool usable.
TEST_P(parallel_blocks, run_nested_repeated_and_pass_on_an_exception) {
    std::atomic<long> total{0};
    for (int run = 0; run < 50; ++run) {
        parallel_for_blocks(40, 3, [&](const work_block& outer) {
            parallel_for_blocks(10, 4, [&](const work_block& inner) {
                total += static_cast<long>((outer.end - outer.begin) * (inner.end - inner.begin));
            });
        });
    }
    EXPECT_EQ(total, 50L * 40 * 10);
    EXPECT_THROW(parallel_for_blocks(100, 1,
                                     [](const work_block& block) {
                                         if (block.index == 37) throw std::runtime_error("block 37");
                                     }),
                 std::runtime_error);
    std::atomic<int> blocks{0};
    parallel_for_blocks(100, 1, [&](const work_block&) { ++blocks; });
    EXPECT_EQ(blocks, 100);
}

INSTANTIATE_TEST_SUITE_P(threads, parallel_blocks, testing::Values(1, 2, 7));

// One thread runs every block on the calling thread, in index order.
TEST(parallel_blocks_one_thread, runs_in_order_on_the_caller) {
    set_thread_count(1);
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    parallel_for_blocks(10, 3, [&](const work_block& block) {
        order.push_back(block.index);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_FALSE(elsewhere);
    set_thread_count(0);
    EXPECT_EQ(thread_count(), 1);
}

// With several threads, the blocks do spread over more than one thread.
TEST(parallel_blocks_several_threads, use_more_than_the_caller) {
    set_thread_count(4);
    std::atomic<int> off_caller{0};
    const std::thread::id caller = std::this_thread::get_id();
    // Each block waits a little so that no single thread takes them all.
    parallel_for_blocks(64, 1, [&](const work_block&) {
        if (std::this_thread::get_id() != caller) ++off_caller;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_GT(off_caller, 0);
    set_thread_count(1);
}

}  // namespace
