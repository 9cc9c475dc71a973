// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "align/source_list.h"
#include "core/config.h"
#include "support/synthetic_stars.h"
#include "support/temp_folder.h"

namespace {

image_record uniform_image(int width, int height, std::int32_t value, std::int32_t sky) {
    image_record image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, value);
    image.lower_decile = sky;
    return image;
}

struct three_point_case {
    const char* name;
    double a, b, c, spacing;
    double expected;
};

class three_point_width : public testing::TestWithParam<three_point_case> {};

TEST_P(three_point_width, gives_the_gaussian_width_or_its_sentinel) {
    const three_point_case& t = GetParam();
    const double width = profile_width_3pt(t.a, t.b, t.c, t.spacing);
    EXPECT_LE(std::abs(width - t.expected), 1e-12 * std::max(1.0, std::abs(t.expected))) << width;
}

INSTANTIATE_TEST_SUITE_P(
    align, three_point_width,
    testing::Values(three_point_case{"unit_gaussian", std::exp(-0.5), 1.0, std::exp(-0.5), 1.0, 1.0},
                    three_point_case{"unit_gaussian_at_spacing_2", std::exp(-2.0), 1.0, std::exp(-2.0), 2.0, 1.0},
                    // Width 3 through samples 1 and √5 away: e = -1/9.
                    three_point_case{"lopsided_width_3", 50 * std::exp(-5.0 / 18), 50, 50 * std::exp(-5.0 / 18) + 0,
                                     std::sqrt(5.0), 3.0},
                    three_point_case{"flat", 1.0, 1.0, 1.0, 1.0, WIDTH_NOT_PEAKED},
                    three_point_case{"valley", 2.0, 1.0, 2.0, 1.0, WIDTH_NOT_PEAKED},
                    three_point_case{"zero_sample", 0.0, 5.0, 1.0, 1.0, WIDTH_NONPOSITIVE_SAMPLE},
                    three_point_case{"negative_centre", 1.0, -5.0, 1.0, 1.0, WIDTH_NONPOSITIVE_SAMPLE},
                    three_point_case{"blank_sample", 1.0, 5.0, BLANK_VALUE, 1.0, WIDTH_BLANK_SAMPLE},
                    // A blank sample wins over a negative one.
                    three_point_case{"blank_and_negative", -1.0, BLANK_VALUE, 1.0, 1.0, WIDTH_BLANK_SAMPLE}),
    [](const testing::TestParamInfo<three_point_case>& info) { return std::string(info.param.name); });

struct pick_case {
    const char* name;
    std::vector<double> estimates;
    double expected;
};

class width_pick_rule : public testing::TestWithParam<pick_case> {};

TEST_P(width_pick_rule, picks_by_repeated_minimum_search) {
    EXPECT_EQ(width_pick(GetParam().estimates), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    align, width_pick_rule,
    testing::Values(pick_case{"fifth_smallest_of_ten", {9, 3, 7, 1, 10, 5, 2, 8, 4, 6}, 5},
                    pick_case{"ties_count_one_by_one", {2, 1, 2, 2, 1, 3}, 2},
                    pick_case{"odd_count_takes_the_floor_half", {5, 4, 3, 2, 1}, 2},
                    pick_case{"sentinels_rank_as_widths", {1001, 1e-99, 1000, 1.5}, 1.5},
                    // Only one estimate below 9999 for two passes: the second
                    // pass finds none and takes position 0 as it stands.
                    pick_case{"too_few_below_9999", {20000, 1, 20000, 20000}, 20000},
                    // Position 0 was the one picked, so it reads 9999 by then.
                    pick_case{"too_few_and_position_0_picked", {5, 20000, 20000, 30000}, 9999},
                    pick_case{"single_estimate", {7.5}, 7.5}, pick_case{"none", {}, 0.0}),
    [](const testing::TestParamInfo<pick_case>& info) { return std::string(info.param.name); });

// Ten lines through a peak at (10, 10), each with its own width: the two
// samples of line i are set so that line i alone gives width i + 1 (1.0 to
// 2.35 in steps of 0.15). The estimates must come back line by line.
TEST(star_profile, estimates_follow_the_ten_lines_in_their_order) {
    struct line {
        int dx1, dy1, dx2, dy2;
        double spacing;
    };
    const line lines[PROFILE_ESTIMATES] = {
        {-1, 0, 1, 0, 1.0}, {0, -1, 0, 1, 1.0}, {-1, -1, 1, 1, std::sqrt(2.0)}, {1, -1, -1, 1, std::sqrt(2.0)},
        {-2, 0, 2, 0, 2.0}, {0, -2, 0, 2, 2.0}, {2, -1, -2, 1, std::sqrt(5.0)}, {1, -2, -1, 2, std::sqrt(5.0)},
        {2, 1, -2, -1, std::sqrt(5.0)}, {1, 2, -1, -2, std::sqrt(5.0)}};
    const int sky = 100;
    const double peak = 60000;
    image_record image = uniform_image(21, 21, 50, sky);
    image.at(10, 10) = sky + static_cast<int>(peak);
    std::vector<double> widths;
    for (int i = 0; i < PROFILE_ESTIMATES; ++i) {
        const double width = 1.0 + 0.15 * i;
        widths.push_back(width);
        const line& l = lines[i];
        const int value =
            sky + static_cast<int>(std::lround(peak * std::exp(-l.spacing * l.spacing / (2 * width * width))));
        image.at(10 + l.dx1, 10 + l.dy1) = value;
        image.at(10 + l.dx2, 10 + l.dy2) = value;
    }
    const auto estimates = star_profile_estimates(image, 10, 10);
    for (int i = 0; i < PROFILE_ESTIMATES; ++i) EXPECT_LE(std::abs(estimates[i] - widths[i]), 0.01) << i;
    EXPECT_EQ(star_profile_width(image, 10, 10), width_pick({estimates.begin(), estimates.end()}));
    EXPECT_LE(std::abs(star_profile_width(image, 10, 10) - widths[4]), 0.01);
}

struct spike_case {
    const char* name;
    std::int32_t background;  // around the single bright pixel
    std::int32_t sky;
    double expected_width;
};

class single_bright_pixel : public testing::TestWithParam<spike_case> {};

TEST_P(single_bright_pixel, has_a_width_set_by_its_contrast) {
    const spike_case& c = GetParam();
    image_record image = uniform_image(15, 15, c.background, c.sky);
    image.at(7, 7) = c.sky + 100 * (c.background - c.sky) + (c.background <= c.sky ? 5000 : 0);
    EXPECT_LE(std::abs(star_profile_width(image, 7, 7) - c.expected_width), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    align, single_bright_pixel,
    testing::Values(spike_case{"background_above_sky", 150, 100, 2.0 / std::sqrt(2.0 * std::log(100.0))},
                    spike_case{"background_at_sky", 100, 100, WIDTH_NONPOSITIVE_SAMPLE},
                    spike_case{"background_below_sky", 90, 100, WIDTH_NONPOSITIVE_SAMPLE}),
    [](const testing::TestParamInfo<spike_case>& info) { return std::string(info.param.name); });

TEST(star_profile, a_position_too_near_an_edge_has_no_samples) {
    image_record image = uniform_image(10, 10, 500, 100);
    for (auto [x, y] : {std::pair{1, 5}, {5, 1}, {8, 5}, {5, 8}, {0, 0}, {-3, 4}, {40, 4}}) {
        for (double e : star_profile_estimates(image, x, y)) EXPECT_EQ(e, WIDTH_BLANK_SAMPLE) << x << "," << y;
    }
    // Exactly 2 pixels from the edges is inside.
    EXPECT_EQ(star_profile_estimates(image, 2, 7)[0], WIDTH_NOT_PEAKED);
}

// A field of stars on a grid, in list order: the first `wide` of width
// `wide_sigma`, the rest of width `narrow_sigma`; brightest first.
struct grid_field {
    image_ptr image;
    source_list list;
};

grid_field grid_of_stars(int count, int wide, double wide_sigma, double narrow_sigma) {
    const int columns = 30, spacing = 14;
    std::vector<synthetic_star> stars;
    grid_field field;
    field.list = source_list(count);
    field.list.count = count;
    for (int i = 0; i < count; ++i) {
        synthetic_star star;
        star.x = 10 + spacing * (i % columns);
        star.y = 10 + spacing * (i / columns);
        star.peak = 40000 - 10 * i;
        star.sigma = i < wide ? wide_sigma : narrow_sigma;
        stars.push_back(star);
        field.list.x[i] = static_cast<int>(star.x);
        field.list.y[i] = static_cast<int>(star.y);
        field.list.brightness[i] = static_cast<int>(star.peak);
    }
    const int rows = (count + columns - 1) / columns;
    field.image = synthetic_star_image(20 + spacing * columns, 20 + spacing * rows, stars, 1000, 0.0, 1);
    return field;
}

TEST(seeing, max_stars_0_or_above_the_count_measures_the_whole_list) {
    grid_field field = grid_of_stars(12, 6, 2.0, 1.2);
    const double whole = seeing_measure(*field.image, field.list, 12);
    EXPECT_EQ(seeing_measure(*field.image, field.list, 0), whole);
    EXPECT_EQ(seeing_measure(*field.image, field.list, 13), whole);
    EXPECT_EQ(seeing_measure(*field.image, field.list, -1), whole);
    // Half of the estimates come from narrow stars: the pick is a narrow one.
    EXPECT_LE(std::abs(whole - 1.2), 0.1) << whole;
    // The first star alone is its own width; the first six are all wide.
    EXPECT_EQ(seeing_measure(*field.image, field.list, 1),
              star_profile_width(*field.image, field.list.x[0], field.list.y[0]));
    EXPECT_LE(std::abs(seeing_measure(*field.image, field.list, 6) - 2.0), 0.1);
}

TEST(seeing, an_empty_list_gives_0) {
    image_record image = uniform_image(20, 20, 500, 100);
    EXPECT_EQ(seeing_measure(image, source_list(0), 10), 0.0);
    source_list unfilled(5);  // count 0: nothing is held
    EXPECT_EQ(seeing_measure(image, unfilled, 0), 0.0);
}

TEST(seeing, more_than_500_sources_are_all_measured) {
    // 300 wide stars, then 300 narrow ones. All 600 put the median among the
    // narrow estimates; the first 500 alone would put it among the wide ones.
    grid_field field = grid_of_stars(600, 300, 2.0, 1.0);
    const double seeing = seeing_measure(*field.image, field.list, 0);
    EXPECT_LE(std::abs(seeing - 1.0), 0.1) << seeing;
}

struct comb_field {
    image_ptr image;
    std::vector<std::pair<int, int>> hot;    // positions of hot pixels
    std::vector<std::pair<int, int>> stars;  // peaks of real stars
};

comb_field field_with_hot_pixels() {
    comb_field field;
    std::vector<synthetic_star> stars;
    for (int i = 0; i < 8; ++i) {
        synthetic_star star;
        star.x = 20 + 25 * i;
        star.y = 30 + 7 * i;
        star.peak = 20000 + 1000 * i;
        star.sigma = 1.6;
        stars.push_back(star);
        field.stars.push_back({static_cast<int>(star.x), static_cast<int>(star.y)});
    }
    // No noise, so that the only sources are the stars and the hot pixels;
    // a dark band puts the sky level below the background, as noise would.
    field.image = synthetic_star_image(240, 120, stars, 1000, 0.0, 7);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 240; ++x) field.image->at(x, y) = 900;
    synthetic_set_sky_level(*field.image);
    for (int i = 0; i < 5; ++i) {
        const int x = 30 + 40 * i, y = 95;
        field.image->at(x, y) = 8000 + 100 * i;  // fainter than the stars
        field.hot.push_back({x, y});
    }
    return field;
}

TEST(hot_pixel_comb, blanks_hot_pixels_and_their_four_neighbours_and_leaves_stars) {
    const alignment_settings settings;
    comb_field field = field_with_hot_pixels();
    const image_record before = *field.image;
    source_list_ptr sources = source_extract(*field.image, settings.max_stars_seeing);
    const double seeing = seeing_measure(*field.image, *sources, settings.max_stars_seeing);
    EXPECT_LE(std::abs(seeing - 1.6), 0.3) << seeing;

    std::vector<pixel_change> changes;
    comb_hotpixels(*field.image, seeing, settings, &changes);
    EXPECT_EQ(changes.size(), 5 * field.hot.size());
    std::vector<bool> blanked(before.pixels.size(), false);
    for (auto [x, y] : field.hot) {
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            EXPECT_EQ(field.image->at(x + dx, y + dy), BLANK_VALUE) << x + dx << "," << y + dy;
            blanked[static_cast<std::size_t>(y + dy) * before.width + x + dx] = true;
        }
    }
    for (std::size_t i = 0; i < before.pixels.size(); ++i) {
        if (!blanked[i]) {
            ASSERT_EQ(field.image->pixels[i], before.pixels[i]) << "pixel " << i;
        }
    }
    // The recorded changes give the image back as it was.
    comb_undo(*field.image, changes);
    EXPECT_EQ(field.image->pixels, before.pixels);
}

struct comb_case {
    const char* name;
    int comb_setting;
    double seeing;
};

class hot_pixel_comb_untouched : public testing::TestWithParam<comb_case> {};

TEST_P(hot_pixel_comb_untouched, leaves_every_pixel_as_it_was) {
    temp_folder folder;
    working_folder inside(folder.path());
    alignment_settings settings;
    settings.list_sources = true;
    settings.comb_hotpixels = GetParam().comb_setting != 0;
    comb_field field = field_with_hot_pixels();
    const image_record before = *field.image;
    comb_hotpixels(*field.image, GetParam().seeing, settings);
    const std::string log = read_text_file(folder.path() / "tarvelox.log");
    EXPECT_EQ(field.image->pixels, before.pixels);
    // The comb's own extraction is listed only when it runs.
    EXPECT_EQ(log.find("---- List of sources ----") != std::string::npos, GetParam().comb_setting != 0);
}

INSTANTIATE_TEST_SUITE_P(align, hot_pixel_comb_untouched,
                         testing::Values(comb_case{"comb_off", 0, 1.6}, comb_case{"seeing_0", 1, 0.0}),
                         [](const testing::TestParamInfo<comb_case>& info) { return std::string(info.param.name); });

TEST(hot_pixel_comb, leaves_a_bright_pixel_whose_neighbours_are_at_the_sky_level) {
    const alignment_settings settings;
    image_record image = uniform_image(15, 15, 100, 100);
    image.at(7, 7) = 9000;
    const image_record before = image;
    comb_hotpixels(image, 2.0, settings);  // its widths are all 1001
    EXPECT_EQ(image.pixels, before.pixels);
    image.lower_decile = 90;  // now its neighbours stand above the sky level
    comb_hotpixels(image, 2.0, settings);
    EXPECT_EQ(image.at(7, 7), BLANK_VALUE);
    EXPECT_EQ(image.at(7, 8), BLANK_VALUE);
    EXPECT_EQ(image.at(8, 8), 100);
}

}  // namespace
