// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "image/image_record.h"
#include "platform/parallel_blocks.h"
#include "support/temp_folder.h"

namespace {

// Runs a test in a temporary folder, so that its log stays there.
struct in_temp_folder {
    // Members are built in the order they stand and destroyed in reverse, so the folder must come
    // before the member that is given its path.
    temp_folder folder;
    working_folder here{folder.path()};
};

// The height follows from the number of values, so they must fill whole rows: 110 values at width
// 11 give 10 rows. Width 0 gets height 0 without dividing by it.
image_ptr image_of(int width, const std::vector<std::int32_t>& values) {
    const int height = width == 0 ? 0 : static_cast<int>(values.size()) / width;
    image_ptr image = image_create(width, height);
    image->pixels = values;
    return image;
}

// Both ends are included, so counting(300, 318) holds 19 values.
std::vector<std::int32_t> counting(int from, int to) {
    std::vector<std::int32_t> values;
    for (int v = from; v <= to; ++v) values.push_back(v);
    return values;
}

std::vector<std::int32_t> repeated(std::int32_t value, int count) { return std::vector<std::int32_t>(count, value); }

// Takes its first list by value, so the caller's list stays as it was while the copy grows.
std::vector<std::int32_t> joined(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The statistics as the display levels define them, pass by pass over the
// pixels: the reference the one-pass version must agree with.
struct reference_statistics {
    // These starting values are results too: they stay when no pixel is valid, and the minimum
    // also stays 9999 when every valid pixel lies above that.
    std::int32_t minimum = 9999, maximum = -9999, lower = 0, upper = 0;
    double mean_excess = 0.0;
};

reference_statistics straightforward_statistics(const std::vector<std::int32_t>& pixels) {
    reference_statistics s;
    for (std::int32_t v : pixels) {
        if (v == BLANK_VALUE || v < 1 || v > 65535) continue;
        if (v < s.minimum) s.minimum = v;
        if (v > s.maximum) s.maximum = v;
    }
    // The index is the pixel value itself, which leaves entry 0 unused.
    std::vector<long> histogram(65536, 0);
    long count = 0;
    double sum = 0.0;
    for (std::int32_t v : pixels) {
        if (v >= 1 && v <= 65535) {
            ++histogram[v];
            ++count;
            sum += v;
        }
    }
    // A twentieth of the valid pixels, rounded down: 100 pixels give 5, 19 give 0. It never
    // exceeds the count, so both walks below end inside the histogram.
    const long threshold = count / 20;
    long total = 0;
    // The walk steps before it reads, so starting at 0 makes value 1 the first one counted.
    int m = 0;
    while (total < threshold) total += histogram[++m];
    // One past the value that brought the total to the threshold. For 1 to 100 the walk stops at 5
    // and the level is 6; with a threshold of 0 it never moves and the level is 1.
    s.lower = m + 1;
    // The mean is measured from the lower level, not from zero: 1 to 100 gives 50.5 - 6 = 44.5.
    s.mean_excess = sum / count - s.lower;
    total = 0;
    // The same walk from the top, reading 65535 first. For 1 to 100 it stops at 96 and the level
    // is 95. When all pixels share one value both walks stop there, so the lower level ends above
    // the upper one.
    int u = 65536;
    while (total < threshold) total += histogram[--u];
    s.upper = u - 1;
    return s;
}

// One image and the levels expected of it. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct statistics_case {
    std::string name;
    int width;
    std::vector<std::int32_t> pixels;
    std::int32_t minimum, maximum, lower_decile, upper_decile;
    double mean_excess;  // NaN: not a number expected
};

class statistics_table : public testing::TestWithParam<statistics_case> {};

TEST_P(statistics_table, gives_the_display_levels) {
    const statistics_case& c = GetParam();
    // Comes first, so that the working folder has changed before the image is made and its
    // statistics run.
    in_temp_folder quiet;
    error_recorder errors;
    image_ptr image = image_of(c.width, c.pixels);
    image_statistics(*image);
    EXPECT_EQ(image->minimum, c.minimum);
    EXPECT_EQ(image->maximum, c.maximum);
    EXPECT_EQ(image->lower_decile, c.lower_decile);
    EXPECT_EQ(image->upper_decile, c.upper_decile);
    // NaN compares unequal even to itself, so it needs a check of its own.
    if (std::isnan(c.mean_excess)) {
        EXPECT_TRUE(std::isnan(image->mean_excess));
    } else {
        EXPECT_LE(std::abs(image->mean_excess - c.mean_excess), 1e-9);
    }
    EXPECT_TRUE(errors.messages().empty());
}

// In both_ends_of_the_range, 40 pixels give a threshold of 2. The upward walk stops at 1 and the
// downward one at 65535, hence the levels 2 and 65534 around a mean of 32768.
INSTANTIATE_TEST_SUITE_P(
    image, statistics_table,
    testing::Values(
        statistics_case{"values_1_to_100", 10, counting(1, 100), 1, 100, 6, 95, 50.5 - 6},
        // 19 valid pixels: 5 per cent is 0 pixels, so the walks add nothing.
        statistics_case{"nineteen_pixels", 19, counting(300, 318), 300, 318, 1, 65535, 309.0 - 1},
        // The minimum never starts above 9999; both levels step past the one value.
        statistics_case{"all_20000", 8, repeated(20000, 40), 9999, 20000, 20001, 19999, 20000.0 - 20001},
        statistics_case{"both_ends_of_the_range", 8, joined(repeated(1, 20), repeated(65535, 20)), 1, 65535, 2,
                        65534, 32768.0 - 2},
        // Blank pixels are left out without a word.
        statistics_case{"blanks_left_out", 11, joined(counting(1, 100), repeated(BLANK_VALUE, 10)), 1, 100, 6, 95,
                        50.5 - 6},
        statistics_case{"no_valid_pixels", 3, repeated(BLANK_VALUE, 6), 9999, -9999, 1, 65535, std::nan("")},
        statistics_case{"empty_image", 0, {}, 9999, -9999, 1, 65535, std::nan("")}),
    [](const testing::TestParamInfo<statistics_case>& info) { return info.param.name; });

TEST(image, statistics_report_each_pixel_outside_the_range_with_its_column_and_row) {
    in_temp_folder quiet;
    error_recorder errors;
    // 4 columns: 0 at (2,1), 70000 at (3,2), -5 at (0,0); the rest is 1..9.
    image_ptr image = image_of(4, {-5, 1, 2, 3,  //
                                   4, 5, 0, 6,   //
                                   7, 8, 9, 70000});
    image_statistics(*image);
    // Comparing whole lists checks the number and order of the reports as well as their text: row
    // by row, and by column within a row.
    EXPECT_EQ(errors.messages(),
              (std::vector<std::string>{"WARNING: Pixel outside 1-65535 range @ (    0,    0), value =    -5.\n",
                                        "WARNING: Pixel outside 1-65535 range @ (    2,    1), value =     0.\n",
                                        "WARNING: Pixel outside 1-65535 range @ (    3,    2), value = 70000.\n"}));
    // They count in no statistic, and the record keeps them.
    EXPECT_EQ(image->minimum, 1);
    EXPECT_EQ(image->maximum, 9);
    // The nine valid pixels sum to 45, a mean of 5. Nine is too few for a threshold above 0, so
    // the lower level is 1.
    EXPECT_LE(std::abs(image->mean_excess - (5.0 - 1)), 1e-12);
    EXPECT_EQ(image->at(3, 2), 70000);
}

TEST(image, statistics_agree_with_the_pass_by_pass_definition_on_random_images) {
    // The generator below has a fixed seed, so a failing round can be run again.
    in_temp_folder quiet;
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        const int width = 1 + static_cast<int>(random() % 300);
        const int height = 1 + static_cast<int>(random() % 300);
        // Sky-like values around a level that changes from round to round,
        // some stars, blanks, and now and then a value outside the range.
        const int sky = static_cast<int>(random() % 60000) + 1;
        std::normal_distribution<double> noise(sky, 1 + round * 50.0);
        std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * height);
        for (std::int32_t& p : pixels) {
            // Out of 1000 draws about 20 are blank, 2 lie anywhere from -50000 to 149999, 18 are
            // stars of any valid value, and the rest are sky held inside the range.
            const unsigned kind = random() % 1000;
            if (kind < 20) p = BLANK_VALUE;
            else if (kind < 22) p = static_cast<std::int32_t>(random() % 200000) - 50000;
            else if (kind < 40) p = 1 + static_cast<std::int32_t>(random() % 65535);
            else p = std::clamp(static_cast<std::int32_t>(noise(random)), 1, 65535);
        }
        image_ptr image = image_create(width, height);
        image->pixels = pixels;
        // A new recorder for each round, so that the count below covers this image alone.
        error_recorder errors;
        image_statistics(*image);
        const reference_statistics expected = straightforward_statistics(pixels);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(image->minimum, expected.minimum);
        EXPECT_EQ(image->maximum, expected.maximum);
        EXPECT_EQ(image->lower_decile, expected.lower);
        EXPECT_EQ(image->upper_decile, expected.upper);
        // Equality is fair here: at most 90,000 whole numbers up to 65535 sum to far less than
        // 2^53, so a double holds every partial sum exactly, in whatever order they are added.
        EXPECT_EQ(image->mean_excess, expected.mean_excess);  // the same exact sum and division
        std::size_t outside = 0;
        // Counted from the values, not from the kind drawn, because a wild draw may still land
        // inside the range.
        for (std::int32_t p : pixels) outside += p != BLANK_VALUE && (p < 1 || p > 65535);
        EXPECT_EQ(errors.messages().size(), outside);
    }
}

// An image of several blocks of the statistics' work, with values outside
// the range in many of them: every thread count gives the one-pass
// statistics and reports the same pixels in pixel order.
TEST(image, statistics_and_reports_do_not_depend_on_the_thread_count) {
    in_temp_folder quiet;
    const int width = 1100, height = 731;
    std::mt19937 random(77);
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * height);
    // Filled in the same loop as the pixels, so the messages stand in pixel order.
    std::vector<std::string> expected_messages;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const unsigned kind = random() % 20000;
        pixels[i] = kind == 0 ? 70000 : kind == 1 ? BLANK_VALUE : kind == 2 ? -3 : 1 + static_cast<int>(random() % 65535);
        if (kind == 0 || kind == 2) {
            expected_messages.push_back(format_message("WARNING: Pixel outside 1-65535 range @ (%5d,%5d), value = %5d.\n",
                                                       static_cast<int>(i % width), static_cast<int>(i / width),
                                                       pixels[i]));
        }
    }
    // Two kinds in 20000 over 804,100 pixels make about 80 reports. Far fewer would say little
    // about their order.
    ASSERT_GT(expected_messages.size(), 40u);
    const reference_statistics expected = straightforward_statistics(pixels);
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        set_thread_count(threads);
        image_ptr image = image_create(width, height);
        image->pixels = pixels;
        error_recorder errors;
        image_statistics(*image);
        EXPECT_EQ(image->minimum, expected.minimum);
        EXPECT_EQ(image->maximum, expected.maximum);
        EXPECT_EQ(image->lower_decile, expected.lower);
        EXPECT_EQ(image->upper_decile, expected.upper);
        // Sums made block by block must join to the same double. About 5.3e10 at most, they stay
        // exact.
        EXPECT_EQ(image->mean_excess, expected.mean_excess);
        EXPECT_EQ(errors.messages(), expected_messages);
    }
    // Puts the count back for the tests that follow. The checks in the loop are EXPECT, which
    // carry on after a failure, so a mismatch does not skip this.
    set_thread_count(1);
}

TEST(image, create_gives_a_filled_record_or_null) {
    image_ptr image = image_create(3, 2, 7);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels, std::vector<std::int32_t>(6, 7));
    EXPECT_STREQ(image->object_name, "[undefined]");
    EXPECT_EQ(image->date_code, -1);
    EXPECT_EQ(image->time_code, -1);
    // Column 2 of row 1 at width 3 is index 1 * 3 + 2 = 5; writing through at() must change the
    // stored pixel.
    image->at(2, 1) = 9;
    EXPECT_EQ(image->pixels[5], 9);

    EXPECT_EQ(image_create(-1, 5), nullptr);
    EXPECT_EQ(image_create(5, -1), nullptr);
    // The product is 2^32, which would wrap to 0 in 32 bits and look like an empty image.
    EXPECT_EQ(image_create(65536, 65536), nullptr);  // beyond IMAGE_MAX_PIXELS
}

}  // namespace
