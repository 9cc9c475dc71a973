// SPDX-License-Identifier: GPL-3.0-or-later
// Display transforms: the grey levels of the three decile stretches, the
// black point, truncation, a zero range and undefined type codes; the Auto
// stretch's levels on known images and its curve; the difference stretch
// about no change.
#include "image/display_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/temp_folder.h"

namespace {

image_record levels(int lower, int upper) {
    image_record image;
    image.lower_decile = lower;
    image.upper_decile = upper;
    return image;
}

struct grey_case {
    int type;
    double factor;
    double value;
    int grey;
};

class transform_grey : public testing::TestWithParam<grey_case> {};

// L = 1000, H = 1200: R = 200, black point 900. The greys are the stretch
// formulas worked by hand; 1200 under Linear is 51.2, truncated to 51.
TEST_P(transform_grey, maps_value_to_grey_level) {
    const grey_case& c = GetParam();
    transform_ptr transform = transform_init(levels(1000, 1200), c.factor, c.type);
    EXPECT_EQ(transform_do(*transform, c.value), c.grey) << "type " << c.type << " factor " << c.factor
                                                         << " value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    levels_1000_1200, transform_grey,
    testing::Values(
        // At and below the black point, and just above it (negative logarithm).
        grey_case{TRANSFORM_LINEAR, 1.0, 900, 0}, grey_case{TRANSFORM_LOG, 1.0, 900, 0},
        grey_case{TRANSFORM_GAMMA, 1.0, 900, 0}, grey_case{TRANSFORM_LINEAR, 1.0, 901, 0},
        grey_case{TRANSFORM_LOG, 1.0, 900.5, 0}, grey_case{TRANSFORM_GAMMA, 1.0, 901, 0},
        grey_case{TRANSFORM_LINEAR, 1.0, BLANK_VALUE, 0}, grey_case{TRANSFORM_LOG, 1.0, -5000, 0},
        // Linear, factor 1.
        grey_case{TRANSFORM_LINEAR, 1.0, 950, 8}, grey_case{TRANSFORM_LINEAR, 1.0, 1000, 17},
        grey_case{TRANSFORM_LINEAR, 1.0, 1200, 51}, grey_case{TRANSFORM_LINEAR, 1.0, 1300, 68},
        grey_case{TRANSFORM_LINEAR, 1.0, 1500, 102}, grey_case{TRANSFORM_LINEAR, 1.0, 2000, 187},
        grey_case{TRANSFORM_LINEAR, 1.0, 3000, 255},
        // Log, factor 1.
        grey_case{TRANSFORM_LOG, 1.0, 950, 42}, grey_case{TRANSFORM_LOG, 1.0, 1000, 50},
        grey_case{TRANSFORM_LOG, 1.0, 1200, 62}, grey_case{TRANSFORM_LOG, 1.0, 1300, 65},
        grey_case{TRANSFORM_LOG, 1.0, 1500, 70}, grey_case{TRANSFORM_LOG, 1.0, 2000, 76},
        grey_case{TRANSFORM_LOG, 1.0, 3000, 83},
        // Gamma, factor 1.
        grey_case{TRANSFORM_GAMMA, 1.0, 950, 2}, grey_case{TRANSFORM_GAMMA, 1.0, 1000, 7},
        grey_case{TRANSFORM_GAMMA, 1.0, 1200, 55}, grey_case{TRANSFORM_GAMMA, 1.0, 1300, 93},
        grey_case{TRANSFORM_GAMMA, 1.0, 1500, 193}, grey_case{TRANSFORM_GAMMA, 1.0, 2000, 255},
        grey_case{TRANSFORM_GAMMA, 1.0, 3000, 255},
        // Factor 2 halves Linear and Log and doubles the gamma exponent.
        grey_case{TRANSFORM_LINEAR, 2.0, 1000, 8}, grey_case{TRANSFORM_LINEAR, 2.0, 1200, 25},
        grey_case{TRANSFORM_LINEAR, 2.0, 2000, 93}, grey_case{TRANSFORM_LOG, 2.0, 1000, 25},
        grey_case{TRANSFORM_LOG, 2.0, 1200, 31}, grey_case{TRANSFORM_LOG, 2.0, 2000, 38},
        // 256 ((1500 - 900) / 700)^3.6 = 146.6
        grey_case{TRANSFORM_GAMMA, 2.0, 1500, 146}));

TEST(transform_init, keeps_factor_type_and_black_point) {
    transform_ptr transform = transform_init(levels(1000, 1200), 1.5, TRANSFORM_GAMMA);
    EXPECT_EQ(transform->type, TRANSFORM_GAMMA);
    EXPECT_DOUBLE_EQ(transform->factor, 1.5);
    EXPECT_DOUBLE_EQ(transform->offset, 900.0);
    transform_free(std::move(transform));
}

struct zero_range_case {
    int type;
    int grey_above;  // grey level of every value above L
};

class transform_zero_range : public testing::TestWithParam<zero_range_case> {};

// upper_decile equal to lower_decile: Linear and Gamma give white above L and
// black at or below it; Log gives black everywhere.
TEST_P(transform_zero_range, splits_at_the_level) {
    const zero_range_case& c = GetParam();
    transform_ptr transform = transform_init(levels(500, 500), 1.0, c.type);
    EXPECT_EQ(transform_do(*transform, 400), 0);
    EXPECT_EQ(transform_do(*transform, 500), 0);
    EXPECT_EQ(transform_do(*transform, 501), c.grey_above);
    EXPECT_EQ(transform_do(*transform, 65535), c.grey_above);
}

INSTANTIATE_TEST_SUITE_P(all_types, transform_zero_range,
                         testing::Values(zero_range_case{TRANSFORM_LINEAR, 255}, zero_range_case{TRANSFORM_LOG, 0},
                                         zero_range_case{TRANSFORM_GAMMA, 255}));

TEST(transform_undefined_type, is_reported_at_init_and_every_evaluation) {
    error_recorder errors;
    transform_ptr transform = transform_init(levels(1000, 1200), 1.0, 2099);
    ASSERT_NE(transform, nullptr);
    EXPECT_DOUBLE_EQ(transform->scale, 0.0);
    EXPECT_DOUBLE_EQ(transform->offset, 900.0);
    ASSERT_EQ(errors.messages(), std::vector<std::string>{"transform_init(): Undefined transform type.\n"});

    errors.clear();
    EXPECT_EQ(transform_do(*transform, 2000), 0);
    EXPECT_EQ(transform_do(*transform, 100), 0);
    EXPECT_EQ(errors.messages(), std::vector<std::string>(2, "transform_do(): Undefined transform type.\n"));
}

TEST(transform_defined_types, report_nothing) {
    error_recorder errors;
    for (int type : {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA, TRANSFORM_AUTO, TRANSFORM_DIFFERENCE}) {
        transform_ptr transform = transform_init(levels(1000, 1200), 1.0, type);
        transform_do(*transform, 1100);
    }
    EXPECT_TRUE(errors.messages().empty());
}

// An image of the values given, with its statistics.
image_record image_of_values(const std::vector<std::int32_t>& values) {
    image_record image;
    image.width = static_cast<int>(values.size());
    image.height = 1;
    image.pixels = values;
    image_statistics(image);
    return image;
}

// A sky of level 1000 and noise 20 ADU: 19800 values at the quantiles of a
// normal distribution, rounded as a camera gives them.
std::vector<std::int32_t> normal_sky(int count = 19800) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i) {
        const double p = (i + 0.5) / count;
        // The normal quantile by bisection of the error function.
        double low = -10, high = 10;
        for (int step = 0; step < 60; ++step) {
            const double mid = (low + high) / 2;
            (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
        }
        values.push_back(static_cast<std::int32_t>(std::lround(1000 + 20 * low)));
    }
    return values;
}

// 200 star pixels spread evenly from 2000 to 40000: the brightest 100 of all
// 20000 pixels lie above 21000.
std::vector<std::int32_t> with_stars(std::vector<std::int32_t> values) {
    for (int i = 0; i < 200; ++i) values.push_back(2000 + 38000 * i / 199);
    return values;
}

struct auto_case {
    const char* name;
    std::vector<std::int32_t> (*values)();
    double black, white, softening;
    double tolerance;
    double white_tolerance;
};

class auto_stretch_levels : public testing::TestWithParam<auto_case> {};

// Black two sky deviations below the sky; white at the bright level, but at
// least 12 deviations above the sky; the curve turns at 3 deviations. A
// noiseless image takes a noise of 0.5 ADU.
TEST_P(auto_stretch_levels, follow_the_sky_and_the_bright_level) {
    const auto_case& c = GetParam();
    const auto_levels levels = auto_levels_of(image_of_values(c.values()));
    EXPECT_NEAR(levels.black, c.black, c.tolerance);
    EXPECT_NEAR(levels.white, c.white, c.white_tolerance);
    EXPECT_NEAR(levels.softening, c.softening, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    known_images, auto_stretch_levels,
    testing::Values(// White between the 100th and the 101st brightest value (20904, 21095).
                    auto_case{"sky_and_stars", [] { return with_stars(normal_sky()); }, 960, 21000, 60, 1.0, 96},
                    // The 99.5th percentile of bare sky (1051.5) is less than 12 deviations.
                    auto_case{"bare_sky", [] { return normal_sky(); }, 960, 1240, 60, 1.0, 4.0},
                    auto_case{"flat", [] { return std::vector<std::int32_t>(500, 700); }, 699, 706, 1.5, 0.05, 0.05}),
    [](const testing::TestParamInfo<auto_case>& info) { return std::string(info.param.name); });

// The curve: black at and below the black level, rising without a step back
// to white at the white level; the sky a dark grey with its noise visible;
// a larger factor darker above black, black unchanged.
TEST(auto_stretch, curve_runs_from_black_to_white) {
    const image_record image = image_of_values(with_stars(normal_sky()));
    const auto_levels levels = auto_levels_of(image);
    const transform_ptr transform = transform_init(image, 1.0, TRANSFORM_AUTO);
    auto grey = [&](double value) { return transform_do(*transform, value); };
    EXPECT_EQ(grey(levels.black), 0);
    EXPECT_EQ(grey(levels.black - 500), 0);
    EXPECT_EQ(grey(BLANK_VALUE), 0);
    EXPECT_GE(grey(levels.black + 2), 1);
    EXPECT_EQ(grey(levels.white), 255);
    EXPECT_EQ(grey(65535), 255);
    EXPECT_LT(grey(levels.black + 0.9 * (levels.white - levels.black)), 255);
    int previous = 0;
    for (double v = levels.black; v <= levels.white; v += 7) {
        EXPECT_GE(grey(v), previous) << v;
        previous = grey(v);
    }
    EXPECT_GE(grey(1000), 20);
    EXPECT_LE(grey(1000), 70);
    EXPECT_GE(grey(1060) - grey(1000), 25);  // three deviations of noise

    const transform_ptr darker = transform_init(image, 2.0, TRANSFORM_AUTO);
    EXPECT_DOUBLE_EQ(darker->offset, transform->offset);
    EXPECT_LT(transform_do(*darker, levels.white), 255);
    EXPECT_EQ(transform_do(*darker, levels.black + 2 * (levels.white - levels.black)), 255);
    EXPECT_LT(transform_do(*darker, 3000), grey(3000));
    const transform_ptr brighter = transform_init(image, 0.5, TRANSFORM_AUTO);
    EXPECT_GT(transform_do(*brighter, 3000), grey(3000));
}

// The decile stretches read none of the Auto levels.
TEST(decile_stretches, ignore_the_sky_levels) {
    image_record plain = levels(1000, 1200);
    image_record with_sky = plain;
    with_sky.sky_level = 5000;
    with_sky.sky_noise = 300;
    with_sky.bright_level = 60000;
    for (int type : {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA}) {
        const transform_ptr a = transform_init(plain, 1.3, type), b = transform_init(with_sky, 1.3, type);
        for (double v : {950.0, 1200.0, 1900.0}) EXPECT_EQ(transform_do(*a, v), transform_do(*b, v)) << type;
    }
}

struct difference_case {
    double factor;
    double change;  // value less DIFFERENCE_ZERO
    int grey;
};

class difference_stretch : public testing::TestWithParam<difference_case> {};

// Noise 10 ADU: at factor 1 black and white lie 50 ADU either side of no
// change (grey = 256 (change + 50) / 100); factor 2 doubles the range.
TEST_P(difference_stretch, centres_no_change_on_mid_grey) {
    const difference_case& c = GetParam();
    image_record image;
    image.sky_level = DIFFERENCE_ZERO + 3;  // a residual that must not move the centre
    image.sky_noise = 10;
    const transform_ptr transform = transform_init(image, c.factor, TRANSFORM_DIFFERENCE);
    EXPECT_EQ(transform_do(*transform, DIFFERENCE_ZERO + c.change), c.grey)
        << "factor " << c.factor << " change " << c.change;
}

INSTANTIATE_TEST_SUITE_P(noise_10, difference_stretch,
                         testing::Values(difference_case{1.0, 0, 128}, difference_case{1.0, 49, 253},
                                         difference_case{1.0, 50, 255}, difference_case{1.0, 3000, 255},
                                         difference_case{1.0, -25, 64}, difference_case{1.0, -50, 0},
                                         difference_case{1.0, -3000, 0}, difference_case{2.0, 0, 128},
                                         difference_case{2.0, 50, 192}, difference_case{2.0, -50, 64}));

}  // namespace
