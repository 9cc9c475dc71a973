// The one rule by which a file's values become working pixels: which rule an
// image gets, and that stars keep their order and their ratio above the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/image_record.h"
#include "image/value_mapping.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A sky of 4096 values about sky with Gaussian noise, a few stars of the given
// peaks above it and two undefined pixels.
std::vector<float> sky_with_stars(double sky, double noise, const std::vector<double>& peaks) {
    std::mt19937 random(11);
    std::normal_distribution<double> scatter(0.0, noise);
    std::vector<float> values(4096);
    for (float& v : values) v = static_cast<float>(sky + scatter(random));
    for (std::size_t i = 0; i < peaks.size(); ++i) values[100 + 37 * i] = static_cast<float>(sky + peaks[i]);
    values[7] = NaN;
    values[8] = std::numeric_limits<float>::infinity();
    return values;
}

std::vector<std::int32_t> mapped(const std::vector<float>& values, bool whole_numbers) {
    std::vector<std::int32_t> pixels(values.size());
    map_values(value_mapping_of(values, whole_numbers), values, pixels);
    return pixels;
}

// Forms of one field as files hold them: each must keep its stars' order and
// their ratio above the sky, reach 65535 with its brightest star (unless the
// noise guard caps it) and give the sky's noise a few levels at least.
struct field_form {
    std::string name;
    double sky, noise;
    std::vector<double> peaks;  // above the sky
    bool whole_numbers;
    value_rule rule;
};

class value_mapping_forms : public testing::TestWithParam<field_form> {};

TEST_P(value_mapping_forms, keep_the_stars_order_and_ratio_above_the_sky) {
    const field_form& form = GetParam();
    std::vector<float> values = sky_with_stars(form.sky, form.noise, form.peaks);
    if (form.whole_numbers) {
        for (float& v : values) v = std::round(v);
    }
    const value_mapping mapping = value_mapping_of(values, form.whole_numbers);
    EXPECT_EQ(mapping.rule, form.rule);
    const std::vector<std::int32_t> pixels = mapped(values, form.whole_numbers);
    EXPECT_EQ(pixels[7], BLANK_VALUE);
    EXPECT_EQ(pixels[8], BLANK_VALUE);

    // The sky's level and its noise in working levels, from the pixels.
    double sum = 0, squares = 0;
    int count = 0;
    for (std::size_t i = 1000; i < pixels.size(); ++i) {
        sum += pixels[i];
        squares += double(pixels[i]) * pixels[i];
        ++count;
    }
    const double level = sum / count;
    const double spread = std::sqrt(squares / count - level * level);
    EXPECT_GT(spread, 3.0) << "the sky's noise is a few levels at least";
    EXPECT_GE(level - 2 * spread, PIXEL_VALID_MIN) << "the sky is not cut off below";

    // Each star's height above the sky per unit of the file, the same for all
    // (to the rounding of a level), in the order of their peaks.
    const double per_unit = (pixels[100] - level) / form.peaks[0];
    for (std::size_t i = 1; i < form.peaks.size(); ++i) {
        const std::int32_t p = pixels[100 + 37 * i];
        if (p == PIXEL_VALID_MAX) continue;  // at the top of the range
        EXPECT_NEAR((p - level) / form.peaks[i], per_unit, 3.0 / form.peaks[i] * per_unit + 0.02 * per_unit) << i;
        EXPECT_GE(p, pixels[100 + 37 * (i - 1)]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    image, value_mapping_forms,
    testing::Values(
        // A 16-bit camera's image as 32-bit integers: taken as it is.
        field_form{"integers_in_range", 1000, 10, {50, 200, 800, 3000, 20000}, true, value_rule::as_they_are},
        // The same normalised to 0..1, as stacking programs write floats.
        field_form{"unit_range", 1000.0 / 65535, 10.0 / 65535, {50.0 / 65535, 200.0 / 65535, 3000.0 / 65535,
                                                               20000.0 / 65535}, false, value_rule::unit_range},
        // Calibrated in physical units: a few MJy/sr with a noise of 0.01.
        field_form{"physical_units", 3.2, 0.01, {0.05, 0.2, 0.8, 3.0, 20.0}, false, value_rule::robust_range},
        // A sum of 40 frames: far beyond 65535.
        field_form{"sums", 40000, 63, {2000, 8000, 32000, 120000, 800000}, true, value_rule::robust_range},
        // Below zero after the sky was subtracted.
        field_form{"sky_subtracted", 0.0, 0.5, {3, 12, 48, 180, 1200}, false, value_rule::robust_range}),
    [](const testing::TestParamInfo<field_form>& info) { return info.param.name; });

// In the robust range the low point becomes 1 and the largest value 65535,
// linearly between; values below the low point are 1, never blank.
TEST(value_mapping, the_robust_range_runs_from_its_low_point_to_the_largest_value) {
    std::vector<float> values = sky_with_stars(5.0, 1.0, {10, 100, 400});
    values[20] = -1e6f;  // a bad pixel far below
    const value_mapping mapping = value_mapping_of(values, false);
    ASSERT_EQ(mapping.rule, value_rule::robust_range);
    EXPECT_GT(mapping.low, 5.0 - 4.0);
    EXPECT_LT(mapping.low, 5.0 - 2.0);
    EXPECT_EQ(mapped_pixel(mapping, static_cast<float>(mapping.low)), PIXEL_VALID_MIN);
    EXPECT_EQ(mapped_pixel(mapping, values[100 + 37 * 2]), PIXEL_VALID_MAX);
    EXPECT_EQ(mapped_pixel(mapping, -1e6f), PIXEL_VALID_MIN);
    const float middle = static_cast<float>((mapping.low + values[100 + 37 * 2]) / 2);
    EXPECT_NEAR(mapped_pixel(mapping, middle), 32768, 1);
}

// One very bright pixel does not squeeze the sky into a level or two: the top
// is capped at a number of noise widths, and all above it reads 65535.
TEST(value_mapping, one_very_bright_pixel_leaves_the_sky_its_noise) {
    std::vector<float> values = sky_with_stars(0.05, 0.005, {0.1, 1.0});
    values[30] = 1e5f;
    const std::vector<std::int32_t> pixels = mapped(values, false);
    EXPECT_EQ(pixels[30], PIXEL_VALID_MAX);
    const value_mapping mapping = value_mapping_of(values, false);
    EXPECT_GE(mapping.scale * 0.005, VALUE_LEVELS_PER_NOISE * 0.9);
    EXPECT_LT(pixels[100 + 37], PIXEL_VALID_MAX);  // a star below the cap keeps its height
}

// Which rule: the bounds of each.
struct rule_case {
    std::string name;
    std::vector<float> values;
    bool whole_numbers;
    value_rule rule;
    std::vector<std::int32_t> pixels;  // empty: not looked at
};

class value_mapping_rules : public testing::TestWithParam<rule_case> {};

TEST_P(value_mapping_rules, are_chosen_by_the_values) {
    const rule_case& c = GetParam();
    EXPECT_EQ(value_mapping_of(c.values, c.whole_numbers).rule, c.rule);
    if (!c.pixels.empty()) {
        EXPECT_EQ(mapped(c.values, c.whole_numbers), c.pixels);
    }
}

constexpr std::int32_t B = BLANK_VALUE;

INSTANTIATE_TEST_SUITE_P(
    image, value_mapping_rules,
    testing::Values(
        rule_case{"integers_up_to_65535", {-4, 0, 1, 65535, 7}, true, value_rule::as_they_are, {B, B, 1, 65535, 7}},
        // A colour combination of integers gives fractions: rounded.
        rule_case{"fractions_of_integers", {1.25, 2.5, 3.5, 65535}, true, value_rule::as_they_are, {1, 2, 4, 65535}},
        rule_case{"integers_beyond_65535", {1, 2, 65536}, true, value_rule::robust_range, {}},
        rule_case{"floats_within_0_and_1", {0, 0.5f, 1, NaN}, false, value_rule::unit_range, {B, 32768, 65535, B}},
        rule_case{"floats_just_above_1", {0, 0.5f, 1.001f}, false, value_rule::robust_range, {}},
        rule_case{"floats_just_below_0", {-0.001f, 0.5f, 1}, false, value_rule::robust_range, {}},
        // Whole numbers in a float file are still floats: mapped.
        rule_case{"whole_floats", {1, 2, 300}, false, value_rule::robust_range, {}},
        rule_case{"nothing_defined", {NaN, NaN}, false, value_rule::as_they_are, {B, B}}),
    [](const testing::TestParamInfo<rule_case>& info) { return info.param.name; });

}  // namespace
