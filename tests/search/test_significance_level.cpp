// SPDX-License-Identifier: GPL-3.0-or-later
// The significance's sky level block by block: an offset the subtraction
// left is found as it is, a slope is followed between the blocks' centres,
// and blocks that are mostly masked take the others' level. (The same level
// on any number of threads: the candidates' thread test.)
#include "search/significance_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int WIDTH = 300, HEIGHT = 200, BLOCK = 64;

// Unit Gaussian noise about level(x, y).
std::vector<float> noisy_plane(const std::function<double(int, int)>& level, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<float> plane(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) plane[static_cast<std::size_t>(y) * WIDTH + x] = level(x, y) + normal(generator);
    return plane;
}

half_plane as_half(const std::vector<float>& plane) {
    half_plane half(plane.size(), 0.0f);
    for (std::size_t i = 0; i < plane.size(); ++i) half.set(i, plane[i]);
    return half;
}

}  // namespace

TEST(significance_level, an_offset_or_a_slope_is_found_where_it_is) {
    struct case_ {
        const char* name;
        std::function<double(int, int)> level;
    };
    for (const case_& c : {case_{"none", [](int, int) { return 0.0; }},
                           case_{"left low", [](int, int) { return -0.9; }},
                           case_{"left high", [](int, int) { return 0.6; }},
                           case_{"a slope across", [](int x, int) { return -1.0 + 2.0 * x / WIDTH; }}}) {
        SCOPED_TRACE(c.name);
        const significance_level level = measure_significance_level(as_half(noisy_plane(c.level, 3)), WIDTH, HEIGHT, BLOCK);
        ASSERT_EQ(level.columns, 5);
        ASSERT_EQ(level.rows, 4);
        // Between the outer blocks' centres (a 64 px block's median of 1024
        // samples scatters by about 0.04).
        for (int y = BLOCK / 2; y <= HEIGHT - BLOCK / 2; y += 17)
            for (int x = BLOCK / 2; x <= 4 * BLOCK + BLOCK / 2 - 40; x += 23)
                EXPECT_NEAR(level.at(x, y), c.level(x, y), 0.15) << x << "," << y;
    }
}

TEST(significance_level, masked_blocks_take_the_others_level_and_nothing_measured_gives_zero) {
    std::vector<float> plane = noisy_plane([](int, int) { return -0.8; }, 5);
    // The first block all but a few pixels masked.
    for (int y = 0; y < BLOCK; ++y)
        for (int x = 0; x < BLOCK; ++x)
            if ((x + y) % 7 != 0) plane[static_cast<std::size_t>(y) * WIDTH + x] = std::numeric_limits<float>::quiet_NaN();
    const significance_level level = measure_significance_level(as_half(plane), WIDTH, HEIGHT, BLOCK);
    EXPECT_NEAR(level.at(0, 0), -0.8, 0.15);
    EXPECT_NEAR(level.at(WIDTH - 1, HEIGHT - 1), -0.8, 0.15);

    const std::vector<float> masked(plane.size(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(measure_significance_level(as_half(masked), WIDTH, HEIGHT, BLOCK).at(10, 10), 0.0);
    EXPECT_EQ(measure_significance_level(as_half(plane), WIDTH + 1, HEIGHT, BLOCK).at(10, 10), 0.0) << "a plane of another size";
    EXPECT_EQ(significance_level{}.at(10, 10), 0.0);
}
