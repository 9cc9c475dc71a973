// SPDX-License-Identifier: GPL-3.0-or-later
// Fields of three to six stars: too few for a triangle and a star more to
// be beyond chance by counting, they align when the triangles' sides agree
// within the centroid errors so closely that a chance match is out of the
// question. Sparse fields that only seem to match (another piece of sky,
// mirrored, hot pixels) are refused. Every success is judged against the
// truth over the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "align/alignment_run.h"
#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/quiet_working_folder.h"
#include "support/quiet_config.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEGREE = PI / 180.0;
constexpr int SIZE = 1024;

struct few_star_case {
    const char* label;
    int stars;               // per frame
    double degrees;          // turn about the centre
    double x_shift, y_shift;  // of the centre, pixels
    bool mirrored;
    bool unrelated_sky;  // the subject shows another piece of sky
    int hot_pixels;
    bool must_align;  // false: no true alignment exists, any success is wrong
    std::uint64_t seed;
};

void PrintTo(const few_star_case& c, std::ostream* out) { *out << c.label; }

class few_star_alignment : public testing::TestWithParam<few_star_case>, protected quiet_working_folder {};

TEST_P(few_star_alignment, aligns_within_half_a_pixel_or_refuses_what_does_not_match) {
    const few_star_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = c.stars;
    // Well exposed stars, none saturated: the brightest sources of the frame.
    sky.faintest_peak = 1500.0;
    sky.brightest_peak = 30000.0;
    sky.fwhm = 3.0;
    sky.seed = c.seed;
    sky.hot_pixel_count = c.hot_pixels;
    star_field_params subject_sky = sky;
    if (c.unrelated_sky) subject_sky.seed = c.seed + 5000;
    star_field_subject_params subject;
    subject.noise_seed = c.seed + 1000;
    const star_field_orientation truth =
        star_field_about_centre(SIZE, SIZE, c.degrees * DEGREE, c.x_shift, c.y_shift, c.mirrored);
    star_field_set_orientation(subject, truth);

    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(sky, status);
    star_field_image_ptr subject_field = star_field_make_subject(subject_sky, subject, status);
    ASSERT_EQ(status, 0);
    star_field_write_fits(*template_field, "template.fits", 16, status);
    star_field_write_fits(*subject_field, "subject.fits", 16, status);
    ASSERT_EQ(status, 0);

    error_recorder errors;
    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    if (aligned == nullptr) {
        EXPECT_FALSE(c.must_align) << c.label << " did not align: "
                                   << (errors.messages().empty() ? "" : errors.messages().back());
        ASSERT_FALSE(errors.messages().empty()) << "a failure without a message";
        return;
    }
    ASSERT_TRUE(c.must_align) << c.label << " aligned what does not match";
    const double error = star_field_worst_mapping_error(
        SIZE, SIZE, truth, {fitted.x_offset, fitted.y_offset, fitted.rotation, fitted.mirrored, fitted.scale});
    std::cout << c.label << ": worst error " << error << " px, " << quality.confirmed << " of " << quality.compared
              << " confirmed, rms " << quality.rms << " px\n";
    EXPECT_EQ(fitted.mirrored, c.mirrored);
    EXPECT_LE(error, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    generated, few_star_alignment,
    testing::Values(few_star_case{"3 stars", 3, 1.0, 14.3, -8.6, false, false, 0, true, 31},
                    few_star_case{"4 stars", 4, -3.0, -22.5, 5.25, false, false, 0, true, 32},
                    few_star_case{"5 stars", 5, 30.0, 40.0, 12.0, false, false, 0, true, 33},
                    few_star_case{"6 stars", 6, 2.0, 18.65, -10.8, false, false, 0, true, 34},
                    few_star_case{"6 stars, half turn", 6, 179.0, 3.0, 4.0, false, false, 0, true, 35},
                    few_star_case{"6 stars mirrored", 6, 2.0, 18.65, -10.8, true, false, 0, true, 36},
                    few_star_case{"6 stars, 20 hot pixels", 6, 2.0, 18.65, -10.8, false, false, 20, true, 37},
                    // A third of the frame off: some stars leave, others come in.
                    few_star_case{"6 stars, some repeat", 6, 1.0, 340.0, 0.0, false, false, 0, true, 38},
                    few_star_case{"3 stars, unrelated", 3, 0.0, 0.0, 0.0, false, true, 0, false, 41},
                    few_star_case{"6 stars, unrelated", 6, 0.0, 0.0, 0.0, false, true, 0, false, 42},
                    few_star_case{"6 stars, unrelated, hot pixels", 6, 0.0, 0.0, 0.0, false, true, 20, false, 43}));

}  // namespace
