// SPDX-License-Identifier: GPL-3.0-or-later
// Pairs of another pixel scale (a template from another camera or
// telescope): generated at scale ratios from a quarter to four, turned and
// mirrored, they align with the right scale, judged by where the fit carries
// the subject's pixels against the true mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/quiet_working_folder.h"
#include "support/quiet_config.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEGREE = PI / 180.0;
constexpr int SIZE = 1024;

// The distances, over a 17 x 17 grid of the subject's frame (size x size
// pixels, as the template), between where the fit and the truth carry a
// subject pixel, at the points the truth carries onto the template: in
// subject pixels (template pixels over the scale), the frame the aligned
// template is blinked in.
std::vector<double> mapping_errors(const star_field_orientation& truth, const orientation& fit, int size) {
    std::vector<double> errors;
    for (int i = 0; i <= 16; ++i) {
        for (int j = 0; j <= 16; ++j) {
            const double xs = (size - 1) * i / 16.0, ys = (size - 1) * j / 16.0;
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            if (expected.x < 0 || expected.y < 0 || expected.x > size - 1 || expected.y > size - 1) continue;
            const pixel_point got = template_point_of(fit, {xs, ys});
            errors.push_back(std::hypot(got.x - expected.x, got.y - expected.y) / truth.scale);
        }
    }
    return errors;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 1e9 : values[values.size() / 2];
}

struct scale_case {
    const char* name;
    double scale;  // template pixels per subject pixel
    double rotation_degrees;
    bool mirrored;
    double template_fwhm;  // the subject draws its stars as wide, in its own pixels
    int stars;             // per template frame
    int size = SIZE;       // of both frames, pixels
    std::uint64_t seed = 23;  // of the sky; the subject's noise is 1000 more
    double x_shift = 6.5, y_shift = -4.25;
};

void PrintTo(const scale_case& c, std::ostream* out) { *out << c.name; }

class scaled_alignment : public testing::TestWithParam<scale_case>, protected quiet_working_folder {};

TEST_P(scaled_alignment, finds_the_scale_and_maps_within_a_fifth_of_a_subject_pixel) {
    const scale_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = c.size;
    sky.star_count = c.stars;
    sky.fwhm = c.template_fwhm;
    sky.seed = c.seed;
    star_field_subject_params subject;
    subject.noise_seed = c.seed + 1000;
    const star_field_orientation truth = star_field_about_centre(c.size, c.size, c.rotation_degrees * DEGREE,
                                                                 c.x_shift, c.y_shift, c.mirrored, c.scale);
    star_field_set_orientation(subject, truth);
    ASSERT_EQ(write_star_field_pair(sky, subject, "template.fits", "subject.fits"), 0);
    int status = 0;

    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    ASSERT_NE(aligned, nullptr) << c.name << " was refused";
    const std::vector<double> errors = mapping_errors(truth, fitted, c.size);
    std::cout << c.name << ": " << transform_model_name(fitted.model) << " scale " << transform_scale(fitted)
              << ", median error " << median(errors) << " px, " << quality.confirmed << "/" << quality.compared
              << " confirmed, rms " << quality.rms << " px\n";
    EXPECT_EQ(fitted.mirrored, c.mirrored);
    EXPECT_NE(fitted.model, transform_model::rigid);
    EXPECT_NEAR(transform_scale(fitted), c.scale, 2e-3 * c.scale);
    EXPECT_LE(median(errors), 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    generated, scaled_alignment,
    testing::Values(scale_case{"quarter", 0.25, 100.0, false, 2.5, 1600},
                    scale_case{"half_mirrored", 0.5, -35.0, true, 3.0, 800},
                    scale_case{"other_telescope", 0.74, 12.0, false, 3.0, 400},
                    scale_case{"other_camera", 0.9966, 0.5, false, 3.0, 400},
                    scale_case{"slightly_larger_mirrored", 1.05, 178.0, true, 3.0, 400},
                    scale_case{"double", 2.0, 60.0, false, 5.0, 300},
                    scale_case{"four_times_mirrored", 4.0, -150.0, true, 8.0, 200},
                    // The template covers a sixteenth of the subject: of the
                    // subject's 200 brightest stars only a few land on it, and
                    // a hypothesis that shrinks the subject onto the template
                    // brings more of them near a template star by chance.
                    scale_case{"four_times_crowded_subject", 4.0, 30.0, false, 8.0, 500, 2048, 60, 37.3, -21.6},
                    // The same, mirrored: a hypothesis of the wrong mirroring
                    // that shrinks the subject onto the template was taken,
                    // six of eight stars agreeing by chance.
                    scale_case{"four_times_crowded_subject_mirrored", 4.0, 250.0, true, 8.0, 500, 2048, 130, 37.3,
                               -21.6}),
    [](const testing::TestParamInfo<scale_case>& info) { return std::string(info.param.name); });

// The scale search matches triangles of any size, so it offers far more
// chances to a wrong pairing: a subject of another piece of sky, at another
// scale or the same, must still be refused.
class unrelated_scaled_pair : public scaled_alignment {};

TEST_P(unrelated_scaled_pair, is_refused) {
    const scale_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = c.stars;
    sky.fwhm = c.template_fwhm;
    sky.seed = 31;
    star_field_params other_sky = sky;
    other_sky.seed = 5031;
    star_field_subject_params subject;
    star_field_set_orientation(
        subject, star_field_about_centre(SIZE, SIZE, c.rotation_degrees * DEGREE, 0.0, 0.0, c.mirrored, c.scale));
    int status = 0;
    star_field_write_fits(*star_field_make_template(sky, status), "template.fits", 16, status);
    star_field_write_fits(*star_field_make_subject(other_sky, subject, status), "subject.fits", 16, status);
    ASSERT_EQ(status, 0);
    orientation fitted;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, nullptr);
    EXPECT_EQ(aligned, nullptr) << c.name << ": aligned unrelated fields, " << transform_model_name(fitted.model)
                                << " scale " << transform_scale(fitted);
    EXPECT_EQ(status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    generated, unrelated_scaled_pair,
    testing::Values(scale_case{"same_scale_rich", 1.0, 10.0, false, 3.0, 800},
                    scale_case{"half_mirrored", 0.5, -35.0, true, 3.0, 800},
                    scale_case{"double", 2.0, 60.0, false, 5.0, 300},
                    scale_case{"four_times", 4.0, 0.0, false, 8.0, 200}),
    [](const testing::TestParamInfo<scale_case>& info) { return std::string(info.param.name); });

}  // namespace
