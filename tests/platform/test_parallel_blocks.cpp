// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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

// The calling thread's own nice value.
int this_thread_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// Each pool's workers run at its priority: the normal pool's at the
// process's, the background pool's lower; so does a thread that asks to.
TEST(parallel_blocks_priority, each_pool_runs_its_workers_at_its_priority) {
    set_thread_count(4);
    const int own = this_thread_nice();
    const struct {
        block_pool_choice choice;
        int expected;
    } cases[] = {{block_pool_choice::normal, own}, {block_pool_choice::background, std::max(own, BACKGROUND_NICE)}};
    const std::thread::id caller = std::this_thread::get_id();
    for (const auto& c : cases) {
        std::mutex lock;
        std::vector<int> worker_nice;
        parallel_for_blocks(
            64, 1,
            [&](const work_block&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (std::this_thread::get_id() == caller) return;
                std::lock_guard held(lock);
                worker_nice.push_back(this_thread_nice());
            },
            c.choice);
        ASSERT_FALSE(worker_nice.empty());
        for (int nice : worker_nice) EXPECT_EQ(nice, c.expected) << static_cast<int>(c.choice);
    }
    EXPECT_EQ(this_thread_nice(), own);  // running blocks left the caller as it was
    int background_thread_nice = own;
    std::thread([&] {
        if (run_this_thread_in_background()) background_thread_nice = this_thread_nice();
    }).join();
    EXPECT_EQ(background_thread_nice, std::max(own, BACKGROUND_NICE));
    set_thread_count(1);
}

// While the background pool runs a long night, work on the normal pool
// still spreads over its threads rather than running one block at a time on
// its caller.
TEST(parallel_blocks_priority, background_work_leaves_the_normal_pool_free) {
    set_thread_count(4);
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    std::thread night([&] {
        parallel_for_blocks(
            8, 1,
            [&](const work_block&) {
                ++started;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            block_pool_choice::background);
    });
    while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<int> off_caller{0};
    const std::thread::id caller = std::this_thread::get_id();
    parallel_for_blocks(64, 1, [&](const work_block&) {
        if (std::this_thread::get_id() != caller) ++off_caller;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    release = true;
    night.join();
    EXPECT_GT(off_caller, 0);
    EXPECT_EQ(started, 8);
    set_thread_count(1);
}

}  // namespace
