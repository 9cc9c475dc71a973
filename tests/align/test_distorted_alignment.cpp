// SPDX-License-Identifier: GPL-3.0-or-later
// Pairs whose subject is bent by a second-order optical distortion: with
// enough stars the alignment takes the poly2 model and maps the corners
// within a fifth of a pixel, where the best affine fit is off by more than a
// pixel; a straight pair stays rigid, and few stars never take poly2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "align/orientation_check.h"
#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/quiet_working_folder.h"
#include "support/quiet_config.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"

namespace {

constexpr double DEGREE = 3.14159265358979323846 / 180.0;
constexpr int SIZE = 1024;

// The subject's corners and edge midpoints that the truth carries onto the
// template.
std::vector<pixel_point> frame_points(const star_field_orientation& truth) {
    std::vector<pixel_point> points;
    for (const double xs : {0.0, (SIZE - 1) / 2.0, SIZE - 1.0})
        for (const double ys : {0.0, (SIZE - 1) / 2.0, SIZE - 1.0}) {
            const star_field_point t = star_field_to_template(truth, xs, ys);
            if (t.x >= 0 && t.y >= 0 && t.x <= SIZE - 1 && t.y <= SIZE - 1) points.push_back({xs, ys});
        }
    return points;
}

double worst_error(const star_field_orientation& truth, const orientation& fit) {
    double worst = 0.0;
    for (const pixel_point p : frame_points(truth)) {
        const star_field_point expected = star_field_to_template(truth, p.x, p.y);
        const pixel_point got = template_point_of(fit, p);
        worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
    }
    return worst;
}

// The least-squares affine transform of the truth over a dense grid of the
// subject: the best that a linear model can do.
orientation best_affine(const star_field_orientation& truth) {
    star_positions subject, on_template;
    std::vector<int> pairs;
    for (int i = 0; i <= 32; ++i)
        for (int j = 0; j <= 32; ++j) {
            const double xs = (SIZE - 1) * i / 32.0, ys = (SIZE - 1) * j / 32.0;
            const star_field_point t = star_field_to_template(truth, xs, ys);
            subject.x.push_back(xs);
            subject.y.push_back(ys);
            on_template.x.push_back(t.x);
            on_template.y.push_back(t.y);
            pairs.push_back(static_cast<int>(pairs.size()));
        }
    return orientation_least_squares(on_template, subject, pairs, pairs,
                                     affine_transform({1, 0, 0, 1}, 0.0, 0.0, truth.mirrored));
}

struct distortion_case {
    const char* name;
    double curvature;  // per pixel (star_field.h)
    double rotation_degrees;
    bool mirrored;
    int stars;  // per frame
    transform_model expected;
};

class distorted_alignment : public testing::TestWithParam<distortion_case>, protected quiet_working_folder {};

TEST_P(distorted_alignment, takes_the_model_the_stars_need) {
    const distortion_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = c.stars;
    sky.seed = 41;
    star_field_subject_params subject;
    subject.noise_seed = 1041;
    star_field_orientation truth = star_field_about_centre(SIZE, SIZE, c.rotation_degrees * DEGREE, 7.5, -3.25,
                                                           c.mirrored);
    truth.curvature = c.curvature;
    star_field_set_orientation(subject, truth);
    ASSERT_EQ(write_star_field_pair(sky, subject, "template.fits", "subject.fits"), 0);
    int status = 0;

    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    ASSERT_NE(aligned, nullptr) << c.name << " was refused";
    EXPECT_EQ(fitted.model, c.expected) << c.name << ": " << transform_model_name(fitted.model) << ", "
                                        << quality.confirmed << " stars";
    EXPECT_EQ(fitted.mirrored, c.mirrored);
    if (c.expected == transform_model::poly2) {
        // The fixture is one that no linear model aligns.
        EXPECT_GT(worst_error(truth, best_affine(truth)), 1.0);
        EXPECT_LE(worst_error(truth, fitted), 0.2);
    } else if (c.curvature == 0.0) {
        EXPECT_LE(worst_error(truth, fitted), 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    generated, distorted_alignment,
    testing::Values(distortion_case{"bent", 8e-6, 3.0, false, 400, transform_model::poly2},
                    distortion_case{"bent_other_way_mirrored", -8e-6, -20.0, true, 400, transform_model::poly2},
                    distortion_case{"straight", 0.0, 3.0, false, 400, transform_model::rigid},
                    distortion_case{"straight_crowded", 0.0, 45.0, false, 1500, transform_model::rigid},
                    // Too few stars for twelve terms: the linear models only.
                    distortion_case{"bent_few_stars", 8e-6, 3.0, false, 150, transform_model::affine}),
    [](const testing::TestParamInfo<distortion_case>& info) { return std::string(info.param.name); });

}  // namespace
