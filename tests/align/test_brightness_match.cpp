// SPDX-License-Identifier: GPL-3.0-or-later
// The brightness match: gain and offset of generated pairs of known exposure
// and sky (also through a colour camera's mosaic), refusal without stars,
// and the scaled copy for display.
#include "align/brightness_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/aligned_pair.h"
#include "support/temp_folder.h"

namespace {

struct in_temp_folder {
    temp_folder folder;
    working_folder here{folder.path()};
};

struct exposure_case {
    const char* name;
    double exposure;     // the subject's light per template light at the same seeing
    double subject_sky;  // the template's is 1000
    double subject_fwhm; // the template's is 3
};

class brightness_fit_recovers : public testing::TestWithParam<exposure_case> {
protected:
    in_temp_folder temp;
};

bool holds(const image_record& image, bool (*test)(std::int32_t)) {
    return std::any_of(image.pixels.begin(), image.pixels.end(), test);
}

// Saturated stars (in both images) and blank borders (in the aligned
// template) are present. The gain is recovered within 2 per cent; the offset
// carries the template's true sky onto the subject's at the fitted gain
// within 5 ADU (a seventh of a sky pixel's noise), so that the skies match
// however the gain came out.
TEST_P(brightness_fit_recovers, gain_and_offset) {
    const exposure_case& c = GetParam();
    aligned_pair_params params;
    params.exposure = c.exposure;
    params.subject_sky = c.subject_sky;
    params.subject_fwhm = c.subject_fwhm;
    const aligned_pair pair = make_aligned_pair(params);
    ASSERT_NE(pair.aligned, nullptr);
    ASSERT_TRUE(holds(*pair.aligned, [](std::int32_t v) { return v == BLANK_VALUE; }));
    ASSERT_TRUE(holds(*pair.subject, [](std::int32_t v) { return v == PIXEL_VALID_MAX; }));
    const double true_gain = pair.light_ratio();
    ASSERT_GT(true_gain, 0.0);

    const brightness_fit fit = fit_brightness(*pair.subject, *pair.aligned);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.gain, true_gain, 0.02 * true_gain);
    EXPECT_NEAR(fit.gain * pair.template_sky + fit.offset, c.subject_sky, 5.0);
    EXPECT_GE(fit.stars_used, 20);

    // About the stars the alignment found instead of a search of its own:
    // the same skies, and a gain as true and within the fits' errors of the other.
    ASSERT_FALSE(pair.subject_stars.stars.empty());
    const brightness_fit on_alignment_stars = fit_brightness(*pair.subject, *pair.aligned, pair.subject_stars);
    ASSERT_TRUE(on_alignment_stars.valid);
    EXPECT_NEAR(on_alignment_stars.gain, true_gain, 0.02 * true_gain);
    EXPECT_NEAR(on_alignment_stars.gain, fit.gain, 3 * std::hypot(fit.gain_error, on_alignment_stars.gain_error));
    EXPECT_EQ(on_alignment_stars.subject_sky, fit.subject_sky);
    EXPECT_EQ(on_alignment_stars.template_sky, fit.template_sky);
    EXPECT_GE(on_alignment_stars.stars_used, 20);
}

INSTANTIATE_TEST_SUITE_P(
    generated_pairs, brightness_fit_recovers,
    testing::Values(exposure_case{"half_exposure_brighter_sky", 0.5, 1200, 3.0},
                    exposure_case{"same_exposure_brighter_sky", 1.0, 1200, 3.0},
                    exposure_case{"longer_exposure_brighter_sky", 1.8, 1200, 3.0},
                    exposure_case{"worse_seeing_darker_sky", 1.3, 800, 3.9}),
    [](const testing::TestParamInfo<exposure_case>& info) { return std::string(info.param.name); });

class brightness_fit_through_colour_mosaic : public testing::TestWithParam<exposure_case> {
protected:
    in_temp_folder temp;
};

// Raw frames of a colour camera: the blue pixels of the mosaic see the sky
// much fainter than the rest, and the resampled template blends the colours.
// The sky under a star is then the mean of its ring, not the median (which
// sits among the brighter pixels of the raw subject, elsewhere in the blended
// template: it took so much off the subject's stars here that too few were
// left to fit).
TEST_P(brightness_fit_through_colour_mosaic, keeps_the_gain) {
    const exposure_case& c = GetParam();
    aligned_pair_params params;
    params.exposure = c.exposure;
    params.subject_sky = c.subject_sky;
    params.subject_fwhm = c.subject_fwhm;
    params.colour_mosaic = true;
    const aligned_pair pair = make_aligned_pair(params);
    ASSERT_NE(pair.aligned, nullptr);
    const double true_gain = pair.light_ratio();
    ASSERT_GT(true_gain, 0.0);

    const brightness_fit searched = fit_brightness(*pair.subject, *pair.aligned);
    const brightness_fit on_alignment_stars = fit_brightness(*pair.subject, *pair.aligned, pair.subject_stars);
    for (const brightness_fit& fit : {searched, on_alignment_stars}) {
        ASSERT_TRUE(fit.valid);
        EXPECT_NEAR(fit.gain, true_gain, 0.02 * true_gain);
        EXPECT_GE(fit.stars_used, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    generated_pairs, brightness_fit_through_colour_mosaic,
    testing::Values(exposure_case{"same_seeing", 1.3, 1100, 3.0},
                    exposure_case{"worse_seeing", 0.8, 900, 4.5}),
    [](const testing::TestParamInfo<exposure_case>& info) { return std::string(info.param.name); });

image_ptr filled(int width, int height, std::int32_t value) {
    image_ptr image = image_create(width, height, value);
    image_statistics(*image);
    return image;
}

struct refusal_case {
    const char* name;
    image_ptr (*subject)();
    image_ptr (*aligned)();
};

class brightness_fit_refuses : public testing::TestWithParam<refusal_case> {
protected:
    in_temp_folder temp;
};

// Without stars to measure the fit is not valid, and it leaves the template
// as it is (gain 1, offset 0), so that applying it by mistake changes nothing.
TEST_P(brightness_fit_refuses, without_stars) {
    const refusal_case& c = GetParam();
    const brightness_fit fit = fit_brightness(*c.subject(), *c.aligned());
    EXPECT_FALSE(fit.valid);
    EXPECT_EQ(fit.gain, 1.0);
    EXPECT_EQ(fit.offset, 0.0);
}

aligned_pair_params plain_pair() { return {}; }

INSTANTIATE_TEST_SUITE_P(
    pairs, brightness_fit_refuses,
    testing::Values(
        refusal_case{"flat_sky", [] { return filled(300, 200, 1000); }, [] { return filled(300, 200, 900); }},
        refusal_case{"template_all_blank",
                     [] {
                         aligned_pair pair = make_aligned_pair(plain_pair());
                         return std::move(pair.subject);
                     },
                     [] { return filled(1024, 1024, BLANK_VALUE); }},
        refusal_case{"sizes_differ",
                     [] {
                         aligned_pair pair = make_aligned_pair(plain_pair());
                         return std::move(pair.subject);
                     },
                     [] {
                         aligned_pair pair = make_aligned_pair(plain_pair());
                         image_ptr cut = image_create(1000, 1024);
                         for (int y = 0; y < 1024; ++y) {
                             for (int x = 0; x < 1000; ++x) cut->at(x, y) = pair.aligned->at(x, y);
                         }
                         return cut;
                     }}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// gain x value + offset rounded (half away from zero), held within 1 to
// 65535; blank stays blank; name and date kept; statistics of the result, or
// the levels of the image given for them.
TEST(apply_brightness, scales_clamps_and_keeps_blanks) {
    image_record aligned;
    aligned.width = 4;
    aligned.height = 2;
    aligned.pixels = {BLANK_VALUE, 1, 100, 201, 1000, 40000, 65535, BLANK_VALUE};
    std::strcpy(aligned.object_name, "NGC 7331");
    aligned.date_code = 20051101;
    aligned.time_code = 231415;
    brightness_fit fit;
    fit.gain = 1.5;
    fit.offset = -200.0;
    fit.valid = true;

    const image_ptr scaled = apply_brightness(aligned, fit);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->pixels, (std::vector<std::int32_t>{BLANK_VALUE, 1, 1, 102, 1300, 59800, 65535, BLANK_VALUE}));
    EXPECT_STREQ(scaled->object_name, "NGC 7331");
    EXPECT_EQ(scaled->date_code, 20051101);
    EXPECT_EQ(scaled->time_code, 231415);
    EXPECT_EQ(scaled->maximum, 65535);
    EXPECT_EQ(scaled->minimum, 1);

    // Drawn with another image's levels: the same pixels, that image's statistics.
    image_record levels;
    levels.maximum = 30000;
    levels.minimum = 7;
    levels.lower_decile = 900;
    levels.upper_decile = 2100;
    levels.sky_level = 1000.5;
    levels.sky_noise = 12.25;
    levels.bright_level = 20000.0;
    const image_ptr with_levels = apply_brightness(aligned, fit, &levels);
    ASSERT_NE(with_levels, nullptr);
    EXPECT_EQ(with_levels->pixels, scaled->pixels);
    EXPECT_EQ(with_levels->maximum, 30000);
    EXPECT_EQ(with_levels->minimum, 7);
    EXPECT_EQ(with_levels->lower_decile, 900);
    EXPECT_EQ(with_levels->upper_decile, 2100);
    EXPECT_EQ(with_levels->sky_level, 1000.5);
    EXPECT_EQ(with_levels->sky_noise, 12.25);
    EXPECT_EQ(with_levels->bright_level, 20000.0);
}

}  // namespace
