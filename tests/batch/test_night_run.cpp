// SPDX-License-Identifier: GPL-3.0-or-later
// The night's pairs share one memory: the budget holds for all that run at
// once, and a pair that runs short of memory beside others is tried again
// with fewer at a time instead of being reported failed.
//
// Memory runs out through this program's own allocator (allocation_failures.h):
// a limit on the bytes held that one pair fits in and several do not.
// A night that is stopped starts no more pairs and hands on those that ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "batch/night_run.h"
#include "gui/allocation_failures.h"
#include "platform/memory_budget.h"
#include "platform/parallel_blocks.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"

namespace {

// Runs workers actions of need bytes each through share at once; returns
// how many ran at the same time at most.
int most_at_once(memory_share& share, int workers, std::int64_t need) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            share.enter(need);
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // overlap, not a timing check
            --running;
            share.leave(need);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return most;
}

TEST(memory_share, holds_the_budget_for_all_running_actions_together) {
    struct share_case {
        std::int64_t available;
        int limit;
        std::int64_t need;
        int most;  // at once, at most
    };
    for (const share_case& c : {share_case{100, 8, 40, 2}, share_case{100, 8, 150, 1}, share_case{-1, 3, 40, 3},
                                share_case{1000, 2, 1, 2}}) {
        memory_share share(c.available, c.limit);
        const int most = most_at_once(share, 8, c.need);
        EXPECT_LE(most, c.most) << c.available << " " << c.need;
        EXPECT_GE(most, 1);
    }
}

TEST(memory_share, narrowing_halves_the_limit_down_to_one) {
    memory_share share(-1, 15);
    EXPECT_EQ(share.narrow(15), 7);
    EXPECT_EQ(share.narrow(15), 7);  // a later report of the wider limit changes nothing
    EXPECT_EQ(share.narrow(7), 3);
    EXPECT_EQ(share.narrow(3), 1);
    EXPECT_EQ(share.narrow(1), 1);
    EXPECT_EQ(most_at_once(share, 4, 0), 1);
}

constexpr int PAIRS = 6;
constexpr int FIELD = 400;

class night_memory : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < PAIRS; ++i) {
            star_field_params params;
            params.width = params.height = FIELD;
            params.star_count = 80;
            params.seed = 10 + i;
            star_field_subject_params subject;
            subject.x_offset = 3.0 + i;
            subject.y_offset = -2.0;
            const std::string t = "t" + std::to_string(i) + ".fits";
            const std::string s = "s" + std::to_string(i) + ".fits";
            ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / t).string(), (folder.path() / s).string()),
                      0);
            pairs.push_back({s, t, "F" + std::to_string(i), "s" + std::to_string(i) + "_aligned.fits", ""});
        }
        settings.alignment.verbose = settings.alignment.warnings = false;
        settings.reading = {folder.slash(), false, false, false};
    }
    void TearDown() override {
        allocation_failures::lift();
        set_thread_count(0);
    }

    // The night with memory for about one pair and a half beyond what is
    // held now: every pair's result, in order.
    std::vector<night_result> run_short_of_memory() {
        std::vector<night_result> results(pairs.size());
        set_thread_count(PAIRS);
        allocation_failures::limit_growth(64 * 1024, std::int64_t{FIELD} * FIELD * ALIGNMENT_BYTES_PER_PIXEL * 3 / 2);
        night_run(
            pairs, settings,
            [&](std::size_t index, const night_result& result, const std::vector<logged_message>&) {
                results[index] = result;
            },
            [](std::size_t) {});
        allocation_failures::lift();
        return results;
    }

    temp_folder folder;
    std::vector<night_pair> pairs;
    night_settings settings;
};

TEST_F(night_memory, one_pair_alone_fits_the_limit) {
    pairs.resize(1);
    const std::vector<night_result> results = run_short_of_memory();
    EXPECT_EQ(results[0].status, night_status::aligned) << results[0].message;
}

TEST_F(night_memory, pairs_short_of_memory_side_by_side_are_tried_again_with_fewer_at_a_time) {
    const std::vector<night_result> results = run_short_of_memory();
    EXPECT_GT(allocation_failures::refused_allocations(), 0);  // the limit did bite
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].status, night_status::aligned) << i << ": " << results[i].message;
        EXPECT_NEAR(results[i].fit.x_offset, 3.0 + static_cast<double>(i), 0.5) << i;
    }
}

// Pairs without a template end at once, without files. Stopped after the
// second pair ends, only the pairs already past their start end as well (at
// most one a thread beside it); every pair that ended is handed on, in order.
TEST(night_stop, no_pair_starts_once_stopped_and_every_pair_that_ended_is_handed_on_in_order) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        set_thread_count(threads);
        std::vector<night_pair> pairs(40);
        for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i].identifier = "F" + std::to_string(i);
        std::atomic<bool> stop{false};
        std::vector<std::size_t> handed;
        std::size_t counted = 0;
        night_run(
            pairs, night_settings{},
            [&](std::size_t index, const night_result& result, const std::vector<logged_message>&) {
                EXPECT_EQ(result.status, night_status::no_template);
                handed.push_back(index);
            },
            [&](std::size_t done) {
                counted = done;
                if (done == 2) stop = true;
            },
            &stop);
        EXPECT_GE(counted, 2u);
        EXPECT_LE(counted, 1u + static_cast<std::size_t>(threads));
        EXPECT_EQ(handed.size(), counted);
        EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end()));
        EXPECT_EQ(std::adjacent_find(handed.begin(), handed.end()), handed.end());
        // Stopped before it began: nothing at all.
        std::size_t any = 0;
        night_run(
            pairs, night_settings{}, [&](std::size_t, const night_result&, const std::vector<logged_message>&) { ++any; },
            [&](std::size_t) { ++any; }, &stop);
        EXPECT_EQ(any, 0u);
    }
    set_thread_count(0);
}

}  // namespace
