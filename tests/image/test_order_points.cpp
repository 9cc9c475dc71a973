// SPDX-License-Identifier: GPL-3.0-or-later
// The order statistics of a sample are those of a sorted copy, on samples
// whose values share their upper bits, repeat, span signs and extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/order_points.h"
#include "platform/parallel_blocks.h"

namespace {

struct sample_case {
    std::string name;
    std::vector<float> sample;
};

void PrintTo(const sample_case& c, std::ostream* out) { *out << c.name; }

std::vector<float> normal(std::size_t count, float mean, float spread, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> draw(mean, spread);
    std::vector<float> values(count);
    for (float& v : values) v = draw(random);
    return values;
}

std::vector<sample_case> cases() {
    std::vector<sample_case> all;
    all.push_back({"sky_in_counts", normal(262144, 1200.0f, 25.0f, 1)});
    // Physical units whose values all share their upper 16 bits.
    all.push_back({"narrow_sky", normal(100003, 3.3f, 0.006f, 2)});
    std::vector<float> levels = normal(50000, 300.0f, 40.0f, 3);
    for (float& v : levels) v = static_cast<float>(static_cast<int>(v));  // whole levels: long runs of equals
    all.push_back({"repeated_levels", levels});
    std::vector<float> signs = normal(40001, 0.0f, 2.0f, 4);
    signs[10] = 0.0f;
    signs[11] = -0.0f;
    signs[12] = std::numeric_limits<float>::max();
    signs[13] = -std::numeric_limits<float>::max();
    signs[14] = std::numeric_limits<float>::denorm_min();
    signs[15] = -std::numeric_limits<float>::denorm_min();
    signs[16] = std::numeric_limits<float>::min();
    all.push_back({"both_signs_and_extremes", signs});
    all.push_back({"one_value", {42.5f}});
    all.push_back({"all_equal", std::vector<float>(1000, -7.25f)});
    return all;
}

class order_points_of : public testing::TestWithParam<sample_case> {};

TEST_P(order_points_of, are_those_of_the_sorted_sample) {
    const std::vector<float>& sample = GetParam().sample;
    std::vector<float> sorted = sample;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t last = sample.size() - 1;
    const std::vector<std::size_t> ranks = {last / 2, static_cast<std::size_t>(0.1587 * last),
                                            static_cast<std::size_t>(0.001 * last), 0, last, std::min(last, last / 3 + 1)};
    // The first digit is counted in blocks side by side and the ranks run
    // on threads of their own: one thread and several give the same points.
    const int threads = thread_count();
    for (const int run_on : {1, 4}) {
        set_thread_count(run_on);
        const std::vector<float> points = order_points(sample, ranks);
        ASSERT_EQ(points.size(), ranks.size());
        for (std::size_t r = 0; r < ranks.size(); ++r) {
            // Equal as numbers (the two zeros compare equal); a zero reads +0.
            EXPECT_EQ(points[r], sorted[ranks[r]]) << "rank " << ranks[r] << " on " << run_on << " threads";
            if (points[r] == 0.0f) {
                EXPECT_FALSE(std::signbit(points[r])) << "rank " << ranks[r];
            }
        }
    }
    set_thread_count(threads);
}

INSTANTIATE_TEST_SUITE_P(image, order_points_of, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<sample_case>& info) { return info.param.name; });

// The zeros' rank reads +0 whichever zeros the sample holds there.
TEST(order_points, a_rank_among_zeros_reads_positive_zero) {
    const std::vector<float> sample = {-0.0f, 1.0f, -0.0f, -1.0f, 0.0f};
    const std::size_t ranks[] = {1, 2, 3};
    const std::vector<float> points = order_points(sample, ranks);
    for (const float p : points) {
        EXPECT_EQ(p, 0.0f);
        EXPECT_FALSE(std::signbit(p));
    }
}

}  // namespace
