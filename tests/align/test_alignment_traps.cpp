// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment run on generated pairs built to mislead it (fixed hot pixels,
// a mirrored subject, a changed pixel scale, a small overlap, a sparse noisy
// field, unrelated fields) and on pairs with fractional offsets that must be
// matched to a fraction of a pixel. Every success is judged by where the fit
// carries the subject's pixels: a wrong alignment reported as a success fails
// whatever case it comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// How far the fit is from the truth: the worst distance, over a 9 x 9 grid
// of the subject's frame, between where the two carry a subject pixel, among
// the points the truth carries onto the template.
double worst_mapping_error(int width, int height, const star_field_orientation& truth, const orientation& fitted) {
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const double xs = (width - 1) * i / 8.0, ys = (height - 1) * j / 8.0;
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            if (expected.x < 0 || expected.y < 0 || expected.x > width - 1 || expected.y > height - 1) continue;
            const pixel_point got = template_point_of(fitted, {xs, ys});
            worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
        }
    }
    return worst;
}

// The run's messages for a pair it refuses or finds no match for.
const std::array<const char*, 2> REFUSAL_STARTS = {
    "Error: The alignment found could not be confirmed: ",
    "Error: Attempted pattern recognition to match two images together, but no match was found."};

bool is_refusal(const std::string& message) {
    return std::any_of(REFUSAL_STARTS.begin(), REFUSAL_STARTS.end(),
                       [&](const char* start) { return message.rfind(start, 0) == 0; });
}

class generated_alignment : public testing::Test, protected quiet_working_folder {
protected:
    // Writes the template of sky and a subject of subject_sky (the same sky
    // unless the subject shows another one) as 16-bit files.
    void write_pair(const star_field_params& sky, const star_field_params& subject_sky,
                    const star_field_subject_params& subject) {
        int status = 0;
        star_field_image_ptr template_field = star_field_make_template(sky, status);
        star_field_image_ptr subject_field = star_field_make_subject(subject_sky, subject, status);
        ASSERT_EQ(status, 0);
        star_field_write_fits(*template_field, "template.fits", 16, status);
        star_field_write_fits(*subject_field, "subject.fits", 16, status);
        ASSERT_EQ(status, 0);
    }
};

// ---- Traps ----------------------------------------------------------------

enum class expected_outcome {
    aligns,              // must align within the bound
    aligns_or_refuses,   // a refusal with one of the run's messages is also right
    refuses,             // no true alignment exists: any success is wrong
};

struct trap_case {
    const char* label;
    star_field_params sky;
    star_field_subject_params subject;
    bool unrelated_sky;  // the subject shows another piece of sky
    expected_outcome expected;
    double bound;  // pixels: worst mapping error a success may have
};

void PrintTo(const trap_case& c, std::ostream* out) { *out << c.label; }

// The benchmark's baseline at a quarter of its area: 1024 x 1024 with its
// star density (125 stars a frame), seeing 3 px, read noise 5 ADU, shifted
// by half its offset and turned 2 degrees about the centre. Each trap ends
// here as it does on the benchmark's 2048 x 2048 frames. A trap that must
// align is held to 0.5 px over the frame, one that may be refused to 1 px
// (the benchmark's limit of an aligned run).
constexpr int SIZE = 1024;
constexpr double BASE_X = 18.65, BASE_Y = -10.8, BASE_DEGREES = 2.0;

trap_case base_case(const char* label, expected_outcome expected, double bound) {
    trap_case c{label, {}, {}, false, expected, bound};
    c.sky.width = c.sky.height = SIZE;
    c.sky.star_count = 125;
    c.sky.fwhm = 3.0;
    c.sky.seed = 11;
    c.subject.noise_seed = 1011;
    star_field_set_orientation(c.subject, star_field_about_centre(SIZE, SIZE, BASE_DEGREES * DEGREE, BASE_X, BASE_Y));
    return c;
}

trap_case with_hot_pixels(const char* label, int count) {
    trap_case c = base_case(label, expected_outcome::aligns, 0.5);
    c.sky.hot_pixel_count = count;  // of 2000 to 40000 ADU
    return c;
}

trap_case turned(trap_case c, double x_shift, double y_shift, bool mirrored = false, double scale = 1.0) {
    star_field_set_orientation(
        c.subject, star_field_about_centre(SIZE, SIZE, BASE_DEGREES * DEGREE, x_shift, y_shift, mirrored, scale));
    return c;
}

trap_case sparse(const char* label, int stars, double read_noise) {
    trap_case c = base_case(label, expected_outcome::aligns_or_refuses, 1.0);
    c.sky.star_count = stars;
    c.sky.read_noise = read_noise;
    return c;
}

trap_case unrelated(const char* label, int stars) {
    trap_case c = base_case(label, expected_outcome::refuses, 0.0);
    c.sky.star_count = stars;
    c.unrelated_sky = true;
    return c;
}

// A diagonal shift d leaves (1 - d / size)^2 of the frame shared.
double diagonal_shift_for_share(double share) { return SIZE * (1.0 - std::sqrt(share)); }

class alignment_traps : public generated_alignment, public testing::WithParamInterface<trap_case> {};

TEST_P(alignment_traps, align_within_the_bound_or_are_refused_never_misaligned) {
    const trap_case& c = GetParam();
    star_field_params subject_sky = c.sky;
    if (c.unrelated_sky) subject_sky.seed = c.sky.seed + 5000;
    write_pair(c.sky, subject_sky, c.subject);

    error_recorder errors;
    int status = 0;
    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    if (aligned == nullptr) {
        EXPECT_NE(c.expected, expected_outcome::aligns) << c.label << " did not align";
        EXPECT_EQ(status, 1);
        ASSERT_FALSE(errors.messages().empty()) << "a failure without a message";
        EXPECT_TRUE(is_refusal(errors.messages().back())) << errors.messages().back();
        std::cout << c.label << ": refused: " << errors.messages().back();
        return;
    }
    EXPECT_NE(c.expected, expected_outcome::refuses) << c.label << " aligned unrelated fields";
    const star_field_subject_params& s = c.subject;
    const star_field_orientation truth{s.x_offset, s.y_offset, s.rotation, s.mirrored, s.scale};
    const double error = worst_mapping_error(SIZE, SIZE, truth, fitted);
    std::cout << c.label << ": aligned, worst error " << error << " px, " << quality.confirmed << "/"
              << quality.compared << " confirmed, rms " << quality.rms << " px\n";
    EXPECT_EQ(fitted.mirrored, s.mirrored);
    EXPECT_LE(error, c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    generated, alignment_traps,
    testing::Values(
        with_hot_pixels("10 hot pixels", 10), with_hot_pixels("20 hot pixels", 20),
        with_hot_pixels("100 hot pixels", 100),
        turned(base_case("mirrored subject", expected_outcome::aligns, 0.5), BASE_X, BASE_Y, true),
        // No rigid fit matches a changed scale everywhere (at 1% the corners
        // of this frame are 7 px from the centre's fit): the scale is fitted.
        turned(base_case("scale 1%", expected_outcome::aligns, 0.5), BASE_X, BASE_Y, false, 1.01),
        turned(base_case("scale 5%", expected_outcome::aligns, 0.5), BASE_X, BASE_Y, false, 1.05),
        turned(base_case("30% of the frame shared", expected_outcome::aligns_or_refuses, 1.0),
               diagonal_shift_for_share(0.3), diagonal_shift_for_share(0.3)),
        sparse("20 stars, read noise 50", 20, 50.0), unrelated("unrelated fields, 125 stars", 125),
        unrelated("unrelated fields, 20 stars", 20)));

// ---- Sub-pixel accuracy ---------------------------------------------------

struct offset_case {
    double x_offset;
    double y_offset;
    double rotation_degrees;  // about the frame's corner
};

void PrintTo(const offset_case& c, std::ostream* out) {
    *out << "(" << c.x_offset << ", " << c.y_offset << ", " << c.rotation_degrees << " deg)";
}

class subpixel_alignment : public generated_alignment, public testing::WithParamInterface<offset_case> {};

// Refined star centres and a least-squares fit on every agreeing star put
// the whole frame within a fifth of a pixel. The stars are all well exposed
// (200 ADU to saturation), so nearly all of them confirm, and their residual
// stays well below the 0.41 px that whole-pixel centres would leave (a
// uniform error of 1/sqrt(12) px on each axis). On the baseline's faint
// stars the residual is about 0.4 px, and a frame of this size then holds
// too few well-centred stars to keep every corner within 0.2 px.
TEST_P(subpixel_alignment, fractional_offsets_are_fitted_to_a_fifth_of_a_pixel_over_the_frame) {
    const offset_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = 125;
    sky.faintest_peak = 200.0;
    sky.seed = 23;
    star_field_subject_params subject;
    subject.x_offset = c.x_offset;
    subject.y_offset = c.y_offset;
    subject.rotation = c.rotation_degrees * DEGREE;
    subject.noise_seed = 1023;
    write_pair(sky, sky, subject);

    int status = 0;
    orientation fitted;
    alignment_quality quality;
    ASSERT_NE(alignment_run("template.fits", "subject.fits", status, &fitted, &quality), nullptr);
    const star_field_orientation truth{c.x_offset, c.y_offset, subject.rotation};
    const double error = worst_mapping_error(SIZE, SIZE, truth, fitted);
    std::cout << "worst error " << error << " px, " << quality.confirmed << "/" << quality.compared
              << " confirmed, rms " << quality.rms << " px\n";
    EXPECT_FALSE(fitted.mirrored);
    EXPECT_LE(error, 0.2);
    EXPECT_GE(quality.compared, 80);
    EXPECT_GE(quality.confirmed, 0.9 * quality.compared);
    EXPECT_LE(quality.rms, 0.35);
}

INSTANTIATE_TEST_SUITE_P(generated, subpixel_alignment,
                         testing::Values(offset_case{12.25, -7.75, 0.3}, offset_case{0.5, 0.5, 0.0},
                                         offset_case{-100.37, 41.62, -1.2}, offset_case{-3.5, 60.125, 4.0}));

}  // namespace
