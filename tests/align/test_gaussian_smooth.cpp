// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "align/gaussian_smooth.h"
#include "platform/parallel_blocks.h"
#include "support/resampling_fixtures.h"

namespace {

// Holds gaussian_smooth to results worked out here without it: the blank border, the normalised
// kernel around one bright point, and a plain walk over each window. The tests build a source with
// the resampling fixtures, put blanks or a point into it, smooth it and compare the pixels. The
// predicate below gives the expected border, one pixel wider at the right and bottom: with a width
// of 12 and a border of 1, columns 1 to 9 are kept and 0, 10 and 11 are blank. The test that
// changes the shared thread count sets it back to one.
bool in_border(int x, int y, int width, int height, int border) {
    return x < border || y < border || x >= width - 1 - border || y >= height - 1 - border;
}

// half_width is what the caller passes and border what the smoothing makes of it: 60 becomes 50
// and -3 becomes 0.
struct border_case {
    const char* name;
    int width, height;
    double sigma;
    int half_width;
    int border;  // the half-width in effect
};

void PrintTo(const border_case& c, std::ostream* out) { *out << c.name; }

class gaussian_border : public testing::TestWithParam<border_case> {};

TEST_P(gaussian_border, blanks_the_half_width_at_left_and_top_and_one_more_at_right_and_bottom) {
    const border_case& c = GetParam();
    const image_record source = resampling_image(c.width, c.height, 1000);
    image_record destination;
    gaussian_smooth(source, destination, c.sigma, c.half_width);
    ASSERT_EQ(destination.width, c.width);
    ASSERT_EQ(destination.height, c.height);
    ASSERT_EQ(destination.pixels.size(), source.pixels.size());
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::int32_t value = destination.at(x, y);
            if (in_border(x, y, c.width, c.height, c.border)) {
                EXPECT_EQ(value, BLANK_VALUE) << x << ", " << y;
            } else {
                // The mean of a constant, truncated: rounding may give 999.
                EXPECT_TRUE(value == 1000 || value == 999) << x << ", " << y << ": " << value;
            }
        }
    }
}

// The 104 x 104 image keeps 3 x 3 pixels, columns and rows 50 to 52, which shows where the cut
// kernel ends. In the 7 x 7 image a border of 4 covers all pixels, as x < 4 and x >= 2 overlap.
// Without a window the last column and row are still blank: column 5 and row 4 of the 6 x 5 image.
INSTANTIATE_TEST_SUITE_P(
    smoothing, gaussian_border,
    testing::Values(border_case{"alignment_width", 12, 9, 0.002, 1, 1}, border_case{"wide", 15, 11, 1.5, 3, 3},
                    border_case{"kernel_cut_to_101", 104, 104, 10.0, 60, 50},
                    border_case{"window_wider_than_image", 7, 7, 1.0, 4, 4},
                    border_case{"no_window", 6, 5, 1.0, 0, 0},
                    border_case{"negative_half_width", 9, 9, 1.0, -3, 0},
                    border_case{"sigma_zero_keeps_the_centre", 9, 9, 0.0, 2, 2}),
    [](const testing::TestParamInfo<border_case>& info) { return std::string(info.param.name); });

TEST(gaussian_smooth, spreads_a_point_by_the_normalised_kernel) {
    for (double sigma : {0.8, 1.5, 3.0}) {
        // Truncation gives half-widths of 3, 5 and 10, and so images of 21, 29 and 49 pixels. In
        // the smallest, the pixels looked at end at 10 + 5 = 15, inside the last kept column 21 -
        // 2 - 3 = 16.
        const int b = static_cast<int>(3 * sigma + 1);
        const int size = 4 * b + 9;  // every pixel looked at keeps its window inside
        const int centre = size / 2;
        image_record source = resampling_image(size, size, 1000);
        source.at(centre, centre) += 40000;
        image_record destination;
        gaussian_smooth(source, destination, sigma, b);
        // The weights are summed over the cut square window, not over an endless Gaussian, so that
        // they add up to one within it and the background stays at 1000.
        double norm = 0;
        for (int dy = -b; dy <= b; ++dy) {
            for (int dx = -b; dx <= b; ++dx) norm += std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        }
        for (int dy = -b - 2; dy <= b + 2; ++dy) {
            for (int dx = -b - 2; dx <= b + 2; ++dx) {
                const bool reached = std::abs(dx) <= b && std::abs(dy) <= b;
                const double expected =
                    1000 + (reached ? 40000 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) / norm : 0.0);
                // One unit of tolerance leaves room for the cut to a whole number, which takes off
                // less than one.
                EXPECT_LE(std::abs(destination.at(centre + dx, centre + dy) - expected), 1.0)
                    << "sigma " << sigma << " at " << dx << ", " << dy;
            }
        }
    }
}

TEST(gaussian_smooth, a_blank_pixel_blanks_its_window_block_and_the_alignment_width_keeps_every_value) {
    // At sigma 0.002 every weight but the centre's is 0 in double precision:
    // the smoothed image is the image itself, with its blank border and holes.
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> value(1, 65535);
    for (int b : {1, 2}) {
        image_record source = resampling_image(16, 14, 0);
        for (std::int32_t& pixel : source.pixels) pixel = value(random);
        source.at(7, 6) = BLANK_VALUE;
        image_record destination;
        gaussian_smooth(source, destination, 0.002, b);
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool blank = in_border(x, y, 16, 14, b) || (std::abs(x - 7) <= b && std::abs(y - 6) <= b);
                EXPECT_EQ(destination.at(x, y), blank ? BLANK_VALUE : source.at(x, y))
                    << "half-width " << b << " at " << x << ", " << y;
            }
        }
    }
}

struct centre_case {
    double sigma;
    int half_width;
    bool centre_only;
};

// Whether a kernel keeps its centre alone, against what the smoothing does:
// such a kernel keeps the value of every pixel it does not blank (a saturated
// block and a blank among the pixels), and the wider kernels here change some.
TEST(gaussian_smooth, a_kernel_of_its_centre_alone_changes_no_value_and_wider_ones_do) {
    // Sigma enters the weights squared, so -0.002 gives what 0.002 does, and a half-width of zero
    // or less leaves a window of one pixel. Sigma 0.3 is narrow but still counts as wide: a
    // nearest neighbour weighs exp(-1 / 0.18), about 0.004, which times 65535 is some 250 units.
    const centre_case cases[] = {{0.002, 1, true}, {0.003, 1, true}, {0.0, 3, true},   {-0.002, 2, true},
                                 {0.5, 0, true},   {0.5, -2, true},  {0.3, 1, false},  {0.5, 2, false},
                                 {1.001, 4, false}, {0.4, 3, false}};
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> value(1, 65535);
    image_record source = resampling_image(24, 20, 0);
    for (std::int32_t& pixel : source.pixels) pixel = value(random);
    for (int y = 8; y < 11; ++y) {
        for (int x = 12; x < 15; ++x) source.at(x, y) = 65535;
    }
    source.at(5, 4) = BLANK_VALUE;
    for (const centre_case& c : cases) {
        EXPECT_EQ(gaussian_keeps_centre_only(c.sigma, c.half_width), c.centre_only)
            << "sigma " << c.sigma << ", half-width " << c.half_width;
        image_record destination;
        gaussian_smooth(source, destination, c.sigma, c.half_width);
        bool kept = true;
        for (std::size_t i = 0; i < source.pixels.size(); ++i) {
            kept &= destination.pixels[i] == BLANK_VALUE || destination.pixels[i] == source.pixels[i];
        }
        EXPECT_EQ(kept, c.centre_only) << "sigma " << c.sigma << ", half-width " << c.half_width;
    }
}

// Every pixel by its own walk over its window, weights in the smoothing's
// order, against the sliding blank counts and the blocks of rows run on
// several threads: the same pixels, also where blanks sit by block edges.
TEST(gaussian_smooth, blocks_on_any_thread_count_give_the_window_by_window_pixels) {
    image_record source = resampling_star_field(160, 130, 30, 8);
    std::mt19937 random(12);
    for (int i = 0; i < 25; ++i) source.at(static_cast<int>(random() % 160), static_cast<int>(random() % 130)) = BLANK_VALUE;
    for (const int b : {1, 4, 20}) {
        const double sigma = b / 3.0;
        // Starts all blank, so that the border and the windows holding a blank need no code of
        // their own.
        std::vector<std::int32_t> expected(source.pixels.size(), BLANK_VALUE);
        // The rows and columns walked are those in_border leaves: for a half-width of 20, rows 20
        // to 108 and columns 20 to 138.
        for (int y = b; y <= 130 - 2 - b; ++y) {
            for (int x = b; x <= 160 - 2 - b; ++x) {
                double acc = 0, norm = 0;
                bool blank = false;
                for (int dy = -b; dy <= b; ++dy) {
                    for (int dx = -b; dx <= b; ++dx) {
                        const double weight = dx == 0 && dy == 0 ? 1.0 : std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                        norm += weight;
                        blank |= source.at(x + dx, y + dy) == BLANK_VALUE;
                        // The order of the additions fixes the rounding of acc and norm. Another
                        // order could change the last bits and, through the truncation, a whole
                        // unit, and the comparison below allows none. A blank's own value is added
                        // too, but that sum is then dropped.
                        acc += source.at(x + dx, y + dy) * weight;
                    }
                }
                if (!blank) expected[static_cast<std::size_t>(y) * 160 + x] = static_cast<std::int32_t>(acc / norm);
            }
        }
        for (const int threads : {1, 2, 7}) {
            set_thread_count(threads);
            image_record destination;
            gaussian_smooth(source, destination, sigma, b);
            EXPECT_TRUE(destination.pixels == expected) << "half-width " << b << ", " << threads << " threads";
        }
    }
    // The count outlasts this test, so later ones would otherwise run on seven threads.
    set_thread_count(1);
}

TEST(gaussian_smooth, smoothing_in_place_gives_what_a_separate_destination_gets) {
    image_record image = resampling_star_field(40, 30, 6, 5);
    image_record separate;
    // The separate result has to come first, because the second call overwrites its own source.
    // Smoothing that read pixels it had already replaced would differ here.
    gaussian_smooth(image, separate, 1.2, 4);
    gaussian_smooth(image, image, 1.2, 4);
    EXPECT_EQ(image.pixels, separate.pixels);
}

TEST(gaussian_smooth, a_source_with_a_short_pixel_array_gives_a_blank_destination) {
    image_record source = resampling_image(10, 10, 500);
    source.pixels.resize(50);
    image_record destination = resampling_image(3, 3, 7);
    gaussian_smooth(source, destination, 1.0, 1);
    EXPECT_EQ(destination.width, 10);
    EXPECT_EQ(destination.height, 10);
    EXPECT_EQ(destination.pixels, std::vector<std::int32_t>(100, BLANK_VALUE));
}

}  // namespace
