// SPDX-License-Identifier: GPL-3.0-or-later
// Resampling a template of another pixel scale keeps each star's light: the
// light above the sky in the aligned frame, times the template pixels an
// output pixel spans, is the star's light in the template, wherever the star
// falls between pixels; and the resampling is the one the run uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "align/lanczos_resample.h"
#include "align/reorientation.h"

namespace {

constexpr int SKY = 1000;

// A template with one Gaussian star of sigma (template pixels) at (cx, cy);
// returns its light above the sky, as the pixels hold it.
double add_star(image_record& image, double cx, double cy, double sigma, double peak) {
    double light = 0.0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const int value = SKY + static_cast<int>(std::lround(peak * std::exp(-r2 / (2 * sigma * sigma))));
            image.at(x, y) = value;
            light += value - SKY;
        }
    }
    return light;
}

struct light_case {
    const char* name;
    double scale;  // template pixels per subject pixel
    double rotation;
    double sigma;  // of the template's star
};

class footprint_resampling : public testing::TestWithParam<light_case> {};

TEST_P(footprint_resampling, keeps_the_light_of_a_star_wherever_it_falls) {
    const light_case& c = GetParam();
    const int template_size = 160;
    const int subject_size = static_cast<int>(template_size / c.scale);
    pixel_transform placement{0.0, 0.0, c.rotation, false, c.scale, transform_model::similarity};
    ASSERT_TRUE(resample_needs_footprint(placement));
    // The subject's centre lands on the template's.
    const pixel_point centre = template_point_of(placement, {subject_size / 2.0, subject_size / 2.0});
    placement.x_offset = centre.x - template_size / 2.0;
    placement.y_offset = centre.y - template_size / 2.0;
    for (const double shift : {0.0, 0.3, 0.5, 0.77}) {
        image_ptr template_image = image_create(template_size, template_size, SKY);
        const double light = add_star(*template_image, 80.0 + shift, 79.6 - shift, c.sigma, 20000.0);
        image_ptr subject = image_create(subject_size, subject_size, SKY);
        reorientation_workspace workspace(*template_image, *subject, false);
        model_parameters parameters;
        parameters.placement = placement;
        int status = 0;
        workspace.reorientate(*template_image, parameters, status);
        double aligned_light = 0.0;
        for (int y = 0; y < subject_size; ++y)
            for (int x = 0; x < subject_size; ++x) {
                const int value = workspace.output.at(x, y);
                if (value != BLANK_VALUE) aligned_light += value - SKY;
            }
        EXPECT_NEAR(aligned_light * c.scale * c.scale, light, 0.03 * light) << c.name << " shift " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(
    scales, footprint_resampling,
    testing::Values(light_case{"reduced_four_times", 4.0, 0.3, 1.2}, light_case{"reduced_twice", 2.0, 0.0, 0.9},
                    light_case{"enlarged_four_times", 0.25, -1.0, 1.5}, light_case{"enlarged", 0.74, 2.0, 1.2}),
    [](const testing::TestParamInfo<light_case>& info) { return std::string(info.param.name); });

}  // namespace
