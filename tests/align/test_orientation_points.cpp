// SPDX-License-Identifier: GPL-3.0-or-later
// Points carried between subject and template by a fitted orientation are
// where the resampling reads: the aligned template's pixel (x, y) shows the
// template at template_point_of(x, y), and subject_point_of undoes it.
#include <gtest/gtest.h>

#include <cmath>

#include "align/orientation.h"
#include "align/reorientation.h"

namespace {

struct orientation_case {
    const char* name;
    orientation fit;
};

class orientation_points : public testing::TestWithParam<orientation_case> {};

TEST_P(orientation_points, follow_the_resampling_and_invert) {
    const orientation& fit = GetParam().fit;
    // A template with one bright pixel, resampled into a subject frame
    // (each fit brings it near the frame's middle).
    const int size = 96;
    image_ptr template_image = image_create(size, size, 1000);
    const int tx = 41, ty = 57;
    template_image->at(tx, ty) = 30000;
    image_ptr subject = image_create(size, size, 1000);
    reorientation_workspace workspace(*template_image, *subject, false);
    model_parameters parameters;
    parameters.placement = fit;
    int status = 0;
    workspace.reorientate(*template_image, parameters, status);
    const image_record& aligned = workspace.output;
    int best_x = -1, best_y = -1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (best_x < 0 || aligned.at(x, y) > aligned.at(best_x, best_y)) {
                best_x = x;
                best_y = y;
            }
        }
    }
    ASSERT_GT(aligned.at(best_x, best_y), 5000) << "the bright pixel is in the subject's frame";
    const pixel_point on_template = template_point_of(fit, {double(best_x), double(best_y)});
    EXPECT_NEAR(on_template.x, tx, 1.0);
    EXPECT_NEAR(on_template.y, ty, 1.0);
    // And back.
    for (const pixel_point p : {pixel_point{0, 0}, pixel_point{12.25, 80.5}, pixel_point{95, 3}}) {
        const pixel_point back = subject_point_of(fit, template_point_of(fit, p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    fits, orientation_points,
    testing::Values(orientation_case{"shift", {-7.5, 12.0, 0.0, false}},
                    orientation_case{"turn", {20.6, -28.4, 0.35, false}},
                    orientation_case{"turn_back", {-28.5, 9.7, -0.6, false}},
                    orientation_case{"mirrored", {-78.5, -0.4, 0.2, true}}),
    [](const testing::TestParamInfo<orientation_case>& info) { return std::string(info.param.name); });

}  // namespace
