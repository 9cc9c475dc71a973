// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "search/difference_sky.h"

namespace {

constexpr int SIDE = 512;
constexpr double NOISE = 20.0;

// A difference of Gaussian noise on a sky of c0 + c1 u + c2 v (u, v in
// [-1, 1] across the frame), with one bright positive source every 80 px
// (the sparse residuals a median must not follow) and a masked (NaN)
// square, as saturated stars leave.
std::vector<float> sky_with_sources(double c0, double c1, double c2, unsigned seed) {
    std::vector<float> d(static_cast<std::size_t>(SIDE) * SIDE);
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, static_cast<float>(NOISE));
    const double centre = 0.5 * (SIDE - 1);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const double u = (x - centre) / centre, v = (y - centre) / centre;
            d[static_cast<std::size_t>(y) * SIDE + x] = static_cast<float>(c0 + c1 * u + c2 * v) + normal(random);
        }
    }
    for (int sy = 20; sy < SIDE; sy += 80) {
        for (int sx = 20; sx < SIDE; sx += 80) {
            for (int y = sy - 6; y <= sy + 6; ++y) {
                for (int x = sx - 6; x <= sx + 6; ++x) {
                    const double r2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
                    d[static_cast<std::size_t>(y) * SIDE + x] += static_cast<float>(400.0 * std::exp(-r2 / 8.0));
                }
            }
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int y = 300; y < 340; ++y)
        for (int x = 100; x < 140; ++x) d[static_cast<std::size_t>(y) * SIDE + x] = nan;
    return d;
}

double median_of(std::vector<float> values) {
    std::vector<float> finite;
    for (float v : values)
        if (std::isfinite(v)) finite.push_back(v);
    std::nth_element(finite.begin(), finite.begin() + finite.size() / 2, finite.end());
    return finite[finite.size() / 2];
}

struct sky_case {
    const char* name;
    double c0, c1, c2;
    int order;
};

}  // namespace

// A sky left off zero by a tenth of the noise or more, level or tilted:
// the surface is found to a small share of the noise despite the sources
// and the masked square, and once subtracted the sky's median is zero.
TEST(DifferenceSky, FindsAndRemovesALevelOrTiltedSkyUnderSources) {
    const sky_case cases[] = {
        {"level below zero", -3.0, 0.0, 0.0, 0},
        {"level above zero", 2.5, 0.0, 0.0, 1},
        {"tilted", -2.0, 4.0, -3.0, 1},
        {"tilted, quadratic fit", 1.0, -3.0, 2.0, 2},
    };
    for (const sky_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> d = sky_with_sources(c.c0, c.c1, c.c2, 5);
        const difference_sky sky = measure_difference_sky(d, SIDE, SIDE, 64, c.order);
        ASSERT_TRUE(sky.measured);
        EXPECT_EQ(sky.spatial_order, c.order);
        ASSERT_GE(sky.components.size(), 1u);
        EXPECT_NEAR(sky.components[0], c.c0, 0.05 * NOISE);
        if (c.order >= 1) {
            ASSERT_GE(sky.components.size(), 3u);
            EXPECT_NEAR(sky.components[1], c.c1, 0.05 * NOISE);
            EXPECT_NEAR(sky.components[2], c.c2, 0.05 * NOISE);
        }
        for (int corner = 0; corner < 4; ++corner) {
            const int x = corner % 2 ? SIDE - 1 : 0, y = corner / 2 ? SIDE - 1 : 0;
            const double u = x ? 1.0 : -1.0, v = y ? 1.0 : -1.0;
            EXPECT_NEAR(sky.at(x, y, SIDE, SIDE), c.c0 + c.c1 * u + c.c2 * v, 0.1 * NOISE) << "corner " << corner;
        }
        const double before = median_of(d);
        subtract_difference_sky(d, SIDE, SIDE, sky);
        EXPECT_GT(std::fabs(before), 0.05 * NOISE);
        EXPECT_NEAR(median_of(d), 0.0, 0.02 * NOISE);
        EXPECT_TRUE(std::isnan(d[static_cast<std::size_t>(320) * SIDE + 120])) << "a masked pixel stays masked";
    }
}

// Too few blocks for the surface asked: a lower order; none with enough
// finite samples: nothing measured, and subtracting it changes nothing.
TEST(DifferenceSky, FewBlocksLowerTheOrderAndNoneMeasureNothing) {
    std::vector<float> d = sky_with_sources(-3.0, 0.0, 0.0, 9);
    const difference_sky coarse = measure_difference_sky(d, SIDE, SIDE, 256, 1);  // 4 blocks, 3 unknowns
    ASSERT_TRUE(coarse.measured);
    EXPECT_EQ(coarse.spatial_order, 0);
    EXPECT_NEAR(coarse.components[0], -3.0, 0.1 * NOISE);

    std::vector<float> blank(d.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t p = 0; p < blank.size(); p += 7) blank[p] = 5.0f;  // a seventh finite: below a quarter
    const difference_sky none = measure_difference_sky(blank, SIDE, SIDE, 64, 1);
    EXPECT_FALSE(none.measured);
    EXPECT_EQ(none.at(10, 10, SIDE, SIDE), 0.0);
    subtract_difference_sky(blank, SIDE, SIDE, none);
    EXPECT_EQ(blank[0], 5.0f);
}
