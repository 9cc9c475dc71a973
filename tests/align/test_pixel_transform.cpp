// SPDX-License-Identifier: GPL-3.0-or-later
// The subject -> template transform: each model's inverse undoes it, the
// scale means template pixels per subject pixel, and a rigid transform maps
// exactly as the plain rotation formula does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "align/pixel_transform.h"

namespace {

pixel_transform similarity(double x_offset, double y_offset, double rotation, bool mirrored, double scale) {
    pixel_transform t{x_offset, y_offset, rotation, mirrored, scale};
    t.model = transform_model::similarity;
    return t;
}

struct transform_case {
    const char* name;
    pixel_transform transform;
    double scale;  // template pixels per subject pixel
};

class transform_models : public testing::TestWithParam<transform_case> {};

TEST_P(transform_models, invert_and_keep_their_scale) {
    const pixel_transform& t = GetParam().transform;
    const pixel_point points[] = {{0, 0}, {1023, 0}, {12.25, 80.5}, {-300.5, 2047.75}, {4000, -1500}};
    for (const pixel_point p : points) {
        const pixel_point there = template_point_of(t, p);
        const pixel_point back = subject_point_of(t, there);
        EXPECT_NEAR(back.x, p.x, 1e-8) << p.x << "," << p.y;
        EXPECT_NEAR(back.y, p.y, 1e-8) << p.x << "," << p.y;
        const pixel_point round = template_point_of(t, subject_point_of(t, p));
        EXPECT_NEAR(round.x, p.x, 1e-8);
        EXPECT_NEAR(round.y, p.y, 1e-8);
    }
    // Areas grow by the square of the scale: a unit square of the subject
    // covers scale^2 template pixels.
    const pixel_point o = template_point_of(t, {100, 200});
    const pixel_point ex = template_point_of(t, {101, 200});
    const pixel_point ey = template_point_of(t, {100, 201});
    const double area = std::abs((ex.x - o.x) * (ey.y - o.y) - (ex.y - o.y) * (ey.x - o.x));
    EXPECT_NEAR(area, GetParam().scale * GetParam().scale, 1e-9);
    EXPECT_NEAR(transform_scale(t), GetParam().scale, 1e-12);
    // Mirroring turns the frame's handedness over.
    const double cross = (ex.x - o.x) * (ey.y - o.y) - (ex.y - o.y) * (ey.x - o.x);
    EXPECT_EQ(cross < 0.0, t.mirrored);
}

INSTANTIATE_TEST_SUITE_P(
    models, transform_models,
    testing::Values(transform_case{"rigid", {-7.5, 12.0, 0.35, false}, 1.0},
                    transform_case{"rigid_mirrored", {-78.5, -0.4, 0.2, true}, 1.0},
                    transform_case{"similarity_reduced", similarity(40.0, -3.0, -2.5, false, 4.0), 4.0},
                    transform_case{"similarity_enlarged", similarity(-12.0, 900.0, 3.1, true, 0.25), 0.25},
                    transform_case{"similarity_close", similarity(1.0, 2.0, 0.01, false, 0.9966), 0.9966},
                    transform_case{"affine_sheared", affine_transform({1.02, 0.03, -0.01, 0.97}, 5.0, -6.0, false),
                                   std::sqrt(1.02 * 0.97 + 0.03 * 0.01)},
                    transform_case{"affine_mirrored", affine_transform({0.5, 0.2, -0.2, 0.6}, -50.0, 8.0, true),
                                   std::sqrt(0.5 * 0.6 + 0.2 * 0.2)}),
    [](const testing::TestParamInfo<transform_case>& info) { return std::string(info.param.name); });

// The alignment's rigid results and resampling keep their numbers: a rigid
// transform gives, to the bit, what x c + y s - X and -x s + y c - Y give.
TEST(rigid_transform, maps_exactly_as_the_rotation_formula) {
    for (const double rotation : {0.0, 0.0123, -1.1, 3.14159}) {
        for (const bool mirrored : {false, true}) {
            const pixel_transform t{37.3, -21.6, rotation, mirrored};
            const double c = std::cos(rotation), s = std::sin(rotation);
            for (const pixel_point p : {pixel_point{0, 0}, pixel_point{511.5, 17.25}, pixel_point{-3, 1e4}}) {
                const double x = mirrored ? -p.x : p.x;
                const pixel_point at = template_point_of(t, p);
                EXPECT_EQ(at.x, x * c + p.y * s - 37.3);
                EXPECT_EQ(at.y, -x * s + p.y * c - -21.6);
                const double u = p.x + 37.3, v = p.y + -21.6;
                const pixel_point back = subject_point_of(t, p);
                EXPECT_EQ(back.x, mirrored ? -(u * c - v * s) : u * c - v * s);
                EXPECT_EQ(back.y, u * s + v * c);
            }
        }
    }
}

// An affine matrix that is a similarity gives that similarity's rotation and
// scale for the readout.
TEST(affine_transform, reads_the_rotation_and_scale_of_a_similarity_matrix) {
    const pixel_transform s = similarity(3.0, 4.0, 0.7, false, 1.8);
    const pixel_transform a = affine_transform(forward_linear(s), 3.0, 4.0, false);
    EXPECT_NEAR(a.rotation, 0.7, 1e-12);
    EXPECT_NEAR(a.scale, 1.8, 1e-12);
    const pixel_point p{250.0, -31.0};
    EXPECT_NEAR(template_point_of(a, p).x, template_point_of(s, p).x, 1e-9);
    EXPECT_NEAR(template_point_of(a, p).y, template_point_of(s, p).y, 1e-9);
}

// A poly2 transform adds its second-order terms to the affine mapping, and
// its inverse (Newton's iteration from the affine inverse) undoes it over a
// whole large frame and beyond, mirrored or not, for distortions from a few
// hundredths of a pixel to tens of pixels at the corners of 4096 x 4096.
struct poly2_case {
    const char* name;
    linear_part linear;
    quadratic_part quadratic;
    bool mirrored;
};

class poly2_transforms : public testing::TestWithParam<poly2_case> {};

TEST_P(poly2_transforms, add_their_terms_and_invert) {
    const poly2_case& c = GetParam();
    const pixel_transform t = poly2_transform(c.linear, c.quadratic, 12.5, -40.25, c.mirrored);
    const pixel_transform flat = affine_transform(c.linear, 12.5, -40.25, c.mirrored);
    EXPECT_EQ(t.model, transform_model::poly2);
    EXPECT_STREQ(transform_model_name(t.model), "poly2");
    const quadratic_part& q = c.quadratic;
    for (const double x : {0.0, 1.5, 2047.5, 4095.0, -600.0})
        for (const double y : {0.0, 999.25, 4095.0, 5000.0}) {
            const pixel_point on_template = template_point_of(t, {x, y});
            const pixel_point straight = template_point_of(flat, {x, y});
            const double xm = c.mirrored ? -x : x;
            EXPECT_NEAR(on_template.x - straight.x, q.x_xx * xm * xm + q.x_xy * xm * y + q.x_yy * y * y, 1e-8);
            EXPECT_NEAR(on_template.y - straight.y, q.y_xx * xm * xm + q.y_xy * xm * y + q.y_yy * y * y, 1e-8);
            const pixel_point back = subject_point_of(t, on_template);
            EXPECT_NEAR(back.x, x, 1e-7) << x << "," << y;
            EXPECT_NEAR(back.y, y, 1e-7) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    models, poly2_transforms,
    testing::Values(poly2_case{"slight", {1.0, 0.0, 0.0, 1.0}, {1e-9, -2e-9, 3e-9, 0.0, 1e-9, -1e-9}, false},
                    poly2_case{"bent_and_turned", {0.9, 0.3, -0.3, 0.9}, {0.0, 0.0, 2e-6, 2e-6, 0.0, 0.0}, false},
                    poly2_case{"strong_mirrored", {1.01, -0.02, 0.03, 0.98}, {-3e-6, 1e-6, 2e-6, 1e-6, -2e-6, 3e-6},
                               true}),
    [](const testing::TestParamInfo<poly2_case>& info) { return std::string(info.param.name); });

}  // namespace
