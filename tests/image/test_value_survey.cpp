// SPDX-License-Identifier: GPL-3.0-or-later
// A survey noted block by block, as a read notes it, in blocks of any size
// and on any number of threads, gives the robust range its definition gives,
// as a pass of its own over the values does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/image_record.h"
#include "image/value_mapping.h"
#include "image/value_survey.h"
#include "platform/parallel_blocks.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The survey as a read in blocks of block_size notes it.
value_survey noted(const std::vector<float>& values, std::size_t block_size) {
    value_survey survey(values.size(), block_size);
    parallel_for_blocks(values.size(), block_size,
                        [&](const work_block& block) { survey.note(block, values.data() + block.begin); });
    return survey;
}

// The robust range as its definition reads: from a sorted copy of every
// step-th finite value.
value_mapping defined_robust_range(const std::vector<float>& finite) {
    const std::size_t step = std::max<std::size_t>(1, finite.size() / VALUE_SAMPLE_SIZE);
    std::vector<float> sample;
    for (std::size_t i = 0; i < finite.size(); i += step) sample.push_back(finite[i]);
    std::sort(sample.begin(), sample.end());
    const auto point = [&](double share) {
        return static_cast<double>(sample[static_cast<std::size_t>(share * static_cast<double>(sample.size() - 1))]);
    };
    value_mapping mapping;
    mapping.rule = value_rule::robust_range;
    mapping.low = point(VALUE_LOW_SHARE);
    const double noise = point(0.5) - point(0.1587);
    const double largest = *std::max_element(finite.begin(), finite.end());
    const double top =
        std::min(largest, mapping.low + (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / VALUE_LEVELS_PER_NOISE * noise);
    mapping.scale = (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / (top - mapping.low);
    return mapping;
}

struct survey_case {
    std::string name;
    std::size_t count;
    bool blanks;  // NaN and infinities scattered
};

void PrintTo(const survey_case& c, std::ostream* out) { *out << c.name; }

class value_survey_blocks : public testing::TestWithParam<survey_case> {
protected:
    void TearDown() override { set_thread_count(1); }
};

TEST_P(value_survey_blocks, give_the_rule_of_a_pass_of_its_own) {
    const survey_case& c = GetParam();
    std::mt19937 random(5);
    std::normal_distribution<float> sky(3.3f, 0.01f);
    std::vector<float> values(c.count);
    for (float& v : values) v = sky(random);
    values[c.count / 2] = 250.0f;  // a star
    values[c.count - 1] = -4.0f;   // a bad pixel, the last value
    if (c.blanks) {
        for (std::size_t i = 3; i < values.size(); i += 4099) values[i] = NaN;
        values[1] = std::numeric_limits<float>::infinity();
    }
    std::vector<float> finite;
    for (const float v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    const value_mapping defined = defined_robust_range(finite);
    const value_mapping whole_pass = value_mapping_of(values, false);
    EXPECT_EQ(whole_pass.rule, value_rule::robust_range);
    EXPECT_EQ(whole_pass.low, defined.low);
    EXPECT_EQ(whole_pass.scale, defined.scale);
    for (const int threads : {1, 7}) {
        set_thread_count(threads);
        for (const std::size_t block_size : {std::size_t(1000), std::size_t(16384), std::size_t(1) << 16}) {
            value_survey survey = noted(values, block_size);
            EXPECT_EQ(survey.finite(), finite.size());
            EXPECT_EQ(survey.smallest(), -4.0);
            EXPECT_EQ(survey.largest(), 250.0);
            const value_mapping mapping = value_mapping_of(values, std::move(survey), false);
            EXPECT_EQ(mapping.rule, value_rule::robust_range) << threads << " threads, blocks of " << block_size;
            EXPECT_EQ(mapping.low, defined.low) << threads << " threads, blocks of " << block_size;
            EXPECT_EQ(mapping.scale, defined.scale) << threads << " threads, blocks of " << block_size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(image, value_survey_blocks,
                         testing::Values(survey_case{"smaller_than_the_sample", 54321, false},
                                         survey_case{"every_fifth_value_sampled", 5 * VALUE_SAMPLE_SIZE + 3, false},
                                         survey_case{"with_blanks", 3 * VALUE_SAMPLE_SIZE + 77, true}),
                         [](const testing::TestParamInfo<survey_case>& info) { return info.param.name; });

// While every value is finite the sample is every step-th value; one value
// that is not finite leaves no sample (it is taken again from the values).
TEST(value_survey, the_sample_is_every_step_th_value_while_all_are_finite) {
    std::vector<float> values(2 * VALUE_SAMPLE_SIZE + 11);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1009);
    value_survey survey = noted(values, 777);
    const std::vector<float> sample = survey.take_sample();
    ASSERT_EQ(sample.size(), (values.size() + 1) / 2);
    for (std::size_t j = 0; j < sample.size(); ++j) ASSERT_EQ(sample[j], values[2 * j]) << j;

    values[12345] = NaN;
    EXPECT_TRUE(noted(values, 777).take_sample().empty());
}

// No finite value: the survey says so, and the rule takes the values as
// they are (all blank).
TEST(value_survey, of_no_finite_value_is_empty) {
    const std::vector<float> values(5000, NaN);
    value_survey survey = noted(values, 999);
    EXPECT_EQ(survey.finite(), 0u);
    EXPECT_EQ(survey.smallest(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(survey.largest(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(value_mapping_of(values, std::move(survey), false).rule, value_rule::as_they_are);
}

// A block's count, smallest and largest as the plain definition gives them
// (finite values only), for blocks whose extremes are the values the integer
// keys must order right: signs, zeros of both signs, subnormals, the largest
// floats, next to NaN and infinities of both signs. Lengths not a multiple of
// a vector's lanes leave a tail of their own.
TEST(value_survey, a_block_summary_holds_the_count_and_extremes_of_its_finite_values) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float MAX = std::numeric_limits<float>::max();
    constexpr float TINY = std::numeric_limits<float>::denorm_min();
    const std::vector<std::vector<float>> blocks = {
        {NaN, INF, -INF},
        {-INF, 3.0f, INF},
        {-2.5f, -7.0f, -0.125f, -7.0f, -1e-30f},
        {0.0f, -0.0f, TINY, -TINY},
        {-MAX, MAX, NaN, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 4.0f, 5.0f, -6.0f},
        {-0.0f},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-1e6f, 1e6f);
    std::vector<std::vector<float>> cases = blocks;
    for (const std::size_t length : {1u, 7u, 8u, 9u, 31u, 1000u}) {
        std::vector<float> values(length);
        for (float& v : values) v = spread(random);
        values[length / 2] = NaN;
        cases.push_back(values);
    }
    for (const std::vector<float>& values : cases) {
        std::size_t finite = 0;
        float low = INF, high = -INF;
        for (const float v : values) {
            if (!std::isfinite(v)) continue;
            ++finite;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const block_summary summary = summary_of(values.data(), values.size());
        SCOPED_TRACE(testing::Message() << values.size() << " values from " << values[0]);
        ASSERT_EQ(summary.finite, finite);
        if (finite == 0) continue;
        // Equal as numbers: -0 is taken as +0.
        EXPECT_EQ(value_of_survey_key(summary.smallest_key), low);
        EXPECT_EQ(value_of_survey_key(summary.largest_key), high);
    }
}

}  // namespace
