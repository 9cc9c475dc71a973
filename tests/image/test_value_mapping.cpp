// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule by which a file's values become working pixels: which rule an
// image gets, and that stars keep their order and their ratio above the sky.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/image_record.h"
#include "image/value_mapping.h"
#include "platform/parallel_blocks.h"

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

// The robust range's points from a sample taken block by block are those of
// the regular sample as its definition reads (every step-th finite value, in
// order), whatever the thread count: on a field larger than the sample with
// undefined values scattered, in runs across block edges and filling whole
// blocks, so that each block's share of the sample starts somewhere else.
TEST(value_mapping, the_sample_is_every_step_th_finite_value) {
    std::mt19937 random(23);
    std::normal_distribution<float> sky(300.0f, 12.0f);
    std::vector<float> values(3 * VALUE_SAMPLE_SIZE + 12345);
    for (float& v : values) v = sky(random);
    for (std::size_t i = 0; i < values.size(); i += 977) values[i] = NaN;
    std::fill(values.begin() + 65530, values.begin() + 65600, NaN);
    std::fill(values.begin() + 3 * 65536, values.begin() + 4 * 65536, -std::numeric_limits<float>::infinity());
    for (std::size_t i = 400000; i < 400050; ++i) values[i] = -50.0f - static_cast<float>(i % 7);

    std::vector<float> finite;
    for (const float v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    const std::size_t step = std::max<std::size_t>(1, finite.size() / VALUE_SAMPLE_SIZE);
    ASSERT_GT(step, 1u);
    std::vector<float> sample;
    for (std::size_t i = 0; i < finite.size(); i += step) sample.push_back(finite[i]);
    std::sort(sample.begin(), sample.end());
    const auto point = [&](double share) {
        return static_cast<double>(sample[static_cast<std::size_t>(share * static_cast<double>(sample.size() - 1))]);
    };
    const double low = point(VALUE_LOW_SHARE);
    const double noise = point(0.5) - point(0.1587);
    const double largest = *std::max_element(finite.begin(), finite.end());
    const double top = std::min(largest, low + (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / VALUE_LEVELS_PER_NOISE * noise);

    for (const int threads : {1, 7}) {
        set_thread_count(threads);
        const value_mapping mapping = value_mapping_of(values, false);
        EXPECT_EQ(mapping.rule, value_rule::robust_range);
        EXPECT_EQ(mapping.low, low) << threads << " threads";
        EXPECT_EQ(mapping.scale, (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / (top - low)) << threads << " threads";
    }
    set_thread_count(1);
}

// Each value's pixel is its level rounded to the nearest whole number, halves
// to even: levels at and next to halves, at the edges of the range, far
// beyond it, and not numbers.
TEST(value_mapping, levels_round_to_the_nearest_whole_number_halves_to_even) {
    const float halves[] = {0.5f, 1.5f, 2.5f, 3.5f, 65534.5f, 65535.5f, 0.49999997f, 1.4999999f, 2.5000002f};
    const float edges[] = {-0.0f, 0.0f, 1.0f, 65535.0f, 65536.0f, -1e30f, 1e30f, 3e38f, -3e38f,
                           std::numeric_limits<float>::infinity(), NaN};
    std::vector<float> levels;
    for (const float v : halves) levels.push_back(v);
    for (const float v : edges) levels.push_back(v);
    // As they are: the level is the value.
    const value_mapping as_they_are;
    for (const float v : levels) {
        const double whole = std::nearbyint(static_cast<double>(v));
        const std::int32_t expected =
            std::isfinite(v) && whole >= PIXEL_VALID_MIN && whole <= PIXEL_VALID_MAX ? static_cast<std::int32_t>(whole)
                                                                                      : BLANK_VALUE;
        EXPECT_EQ(mapped_pixel(as_they_are, v), expected) << v;
    }
    // The robust range: level 1 + (value - low) x scale, within 1 to 65535.
    value_mapping robust;
    robust.rule = value_rule::robust_range;
    robust.low = -0.25;
    robust.scale = 2.0;
    for (const float v : levels) {
        const double level = PIXEL_VALID_MIN + std::nearbyint((v - robust.low) * robust.scale);
        const std::int32_t expected =
            std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(level, 1.0, double(PIXEL_VALID_MAX))) : BLANK_VALUE;
        EXPECT_EQ(mapped_pixel(robust, v), expected) << v;
    }
    // The unit range: value x 65535, so 0.5 / 65535 is the level one half.
    value_mapping unit;
    unit.rule = value_rule::unit_range;
    for (const float v : levels) {
        const float value = v / 65535.0f;
        const double whole = std::nearbyint(value * double(PIXEL_VALID_MAX));
        const std::int32_t expected = std::isfinite(value) && whole >= PIXEL_VALID_MIN && whole <= PIXEL_VALID_MAX
                                          ? static_cast<std::int32_t>(whole)
                                          : BLANK_VALUE;
        EXPECT_EQ(mapped_pixel(unit, value), expected) << value;
    }
    // map_values gives each value's pixel, in blocks.
    std::vector<float> many(200000);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = levels[i % levels.size()] + static_cast<float>(i % 5);
    std::vector<std::int32_t> pixels(many.size());
    map_values(robust, many, pixels);
    for (std::size_t i = 0; i < many.size(); i += 4999) EXPECT_EQ(pixels[i], mapped_pixel(robust, many[i])) << i;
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

// The counting map makes the pixels the plain map makes, and its histogram
// gives the statistics a pass over those pixels gives, on one thread and on
// several, for each rule: values beyond the range, blanks, and a count that
// is no whole number of its runs or blocks.
TEST(value_mapping, the_counting_map_gives_the_pixels_and_statistics_of_the_plain_one) {
    std::mt19937 random(31);
    std::normal_distribution<float> sky(1200.0f, 30.0f);
    std::vector<float> counts(600001);
    for (float& v : counts) v = std::round(sky(random));
    for (std::size_t i = 0; i < counts.size(); i += 5003) counts[i] = NaN;
    counts[17] = -3.0f;
    counts[18] = 70000.0f;
    std::vector<float> unit = counts, physical = counts;
    for (float& v : unit) v = std::clamp(v / 65535.0f, 0.0f, 1.0f);
    for (float& v : physical) v = v * 2.5e-4f + 3.0f;
    physical[19] = 1e6f;  // one very bright pixel: the noise guard caps the top
    struct form {
        const char* name;
        const std::vector<float>* values;
        bool whole_numbers;
        value_rule rule;
    };
    std::vector<float> small_counts = counts;
    small_counts[18] = 600.0f;
    for (const form& f : {form{"as_they_are", &small_counts, true, value_rule::as_they_are},
                          form{"unit_range", &unit, false, value_rule::unit_range},
                          form{"robust_range", &physical, false, value_rule::robust_range}}) {
        const value_mapping mapping = value_mapping_of(*f.values, f.whole_numbers);
        ASSERT_EQ(mapping.rule, f.rule) << f.name;
        image_record plain;
        plain.width = 1;
        plain.height = static_cast<std::int32_t>(f.values->size());
        plain.pixels.resize(f.values->size());
        map_values(mapping, *f.values, plain.pixels);
        image_statistics(plain);
        for (const int threads : {1, 7}) {
            set_thread_count(threads);
            image_record counted;
            counted.width = plain.width;
            counted.height = plain.height;
            counted.pixels.resize(f.values->size());
            const std::vector<std::uint32_t> histogram = map_values_counted(mapping, *f.values, counted.pixels);
            EXPECT_EQ(counted.pixels, plain.pixels) << f.name << ", " << threads << " threads";
            image_statistics_of_histogram(counted, histogram);
            EXPECT_EQ(counted.minimum, plain.minimum) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.maximum, plain.maximum) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.lower_decile, plain.lower_decile) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.upper_decile, plain.upper_decile) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.mean_excess, plain.mean_excess) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.sky_level, plain.sky_level) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.sky_noise, plain.sky_noise) << f.name << ", " << threads << " threads";
            EXPECT_EQ(counted.bright_level, plain.bright_level) << f.name << ", " << threads << " threads";
        }
        // The statistics describe the field itself, not an empty image.
        EXPECT_GT(plain.upper_decile, plain.lower_decile) << f.name;
    }
    set_thread_count(1);
}

}  // namespace
