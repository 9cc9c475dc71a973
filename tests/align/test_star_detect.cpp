// SPDX-License-Identifier: GPL-3.0-or-later
// Star detection for the alignment: sub-pixel centres, refusal of hot pixels
// and cosmic-ray-like sources, saturated stars, empty images, ranking, and the
// real observations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align/star_detect.h"
#include "core/config.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "support/real_observations.h"
#include "support/synthetic_stars.h"
#include "support/temp_folder.h"

namespace {

// The detection nearest to (x, y) within reach, or null.
const detected_star* nearest(const star_detection& detection, double x, double y, double reach) {
    const detected_star* best = nullptr;
    double best_distance = reach;
    for (const detected_star& star : detection.stars) {
        const double d = std::hypot(star.x - x, star.y - y);
        if (d <= best_distance) {
            best_distance = d;
            best = &star;
        }
    }
    return best;
}

// A square grid of stars with fractional centres spread over the pixel.
std::vector<synthetic_star> star_grid(int size, int spacing, double peak, double sigma) {
    std::vector<synthetic_star> stars;
    int k = 0;
    for (int y = spacing; y < size - spacing / 2; y += spacing) {
        for (int x = spacing; x < size - spacing / 2; x += spacing, ++k) {
            const double fx = (k % 7) / 7.0, fy = (k % 11) / 11.0;
            stars.push_back({x + fx, y + fy, peak, sigma});
        }
    }
    return stars;
}

struct accuracy {
    double bias_x = 0, bias_y = 0, scatter = 0;
    int found = 0;
};

template <typename Truth>
accuracy measure_accuracy(const star_detection& detection, const std::vector<Truth>& truth) {
    accuracy a;
    double sum_x = 0, sum_y = 0, sum_squares = 0;
    for (const Truth& t : truth) {
        const detected_star* star = nearest(detection, t.x, t.y, 1.5);
        if (star == nullptr) continue;
        sum_x += star->x - t.x;
        sum_y += star->y - t.y;
        sum_squares += (star->x - t.x) * (star->x - t.x) + (star->y - t.y) * (star->y - t.y);
        ++a.found;
    }
    if (a.found == 0) return a;
    a.bias_x = sum_x / a.found;
    a.bias_y = sum_y / a.found;
    a.scatter = std::sqrt(sum_squares / a.found / 2);
    return a;
}

// Stars of FWHM 3 px, 50 times the noise high, at fractional positions:
// Gaussians sampled at the pixel centres, and the pixel-integrated Moffat
// stars of the generated fields.
TEST(star_detect, centres_bright_stars_to_a_small_fraction_of_a_pixel) {
    const double sigma = 3.0 / 2.3548, noise = 10;
    const auto stars = star_grid(512, 24, 50 * noise, sigma);
    image_ptr image = synthetic_star_image(512, 512, stars, 1000, noise, 7);
    const star_detection gaussian = star_detect(*image, 1000);
    const accuracy a = measure_accuracy(gaussian, stars);
    EXPECT_EQ(a.found, static_cast<int>(stars.size()));
    EXPECT_LT(std::abs(a.bias_x), 0.02);
    EXPECT_LT(std::abs(a.bias_y), 0.02);
    EXPECT_LT(a.scatter, 0.1);
    EXPECT_NEAR(gaussian.star_width, sigma, 0.15);

    star_field_params params;
    params.width = params.height = 1024;
    params.fwhm = 3.0;
    params.sky_level = 1000;
    params.faintest_peak = 1000;
    int status = 0;
    star_field_image_ptr field = star_field_make_template(params, status);
    ASSERT_NE(field, nullptr);
    image_ptr record = star_field_to_record(*field);
    image_statistics(*record);
    const star_detection moffat = star_detect(*record, 1000);
    // Bright unsaturated stars with no brighter neighbour close by.
    std::vector<star_field_star> chosen;
    const double noise_level = std::sqrt(params.sky_level + params.read_noise * params.read_noise);
    for (const star_field_star& s : field->stars) {
        if (s.peak < 50 * noise_level || s.peak + params.sky_level > 40000) continue;
        const bool crowded = std::any_of(field->stars.begin(), field->stars.end(), [&](const star_field_star& o) {
            return &o != &s && o.peak > 0.05 * s.peak && std::hypot(o.x - s.x, o.y - s.y) < 8;
        });
        if (!crowded && s.x > 8 && s.y > 8 && s.x < params.width - 8 && s.y < params.height - 8) chosen.push_back(s);
    }
    ASSERT_GE(chosen.size(), 20u);
    const accuracy m = measure_accuracy(moffat, chosen);
    EXPECT_EQ(m.found, static_cast<int>(chosen.size()));
    EXPECT_LT(std::abs(m.bias_x), 0.05);
    EXPECT_LT(std::abs(m.bias_y), 0.05);
    EXPECT_LT(m.scatter, 0.1);
}

// Stars 1.0 to 1.8 px wide, faint to bright, among single hot pixels and warm
// pixels 0.55 to 0.75 px wide of every brightness: every star is kept, no hot
// pixel is.
struct hot_case {
    double star_sigma;
    double hot_sigma;  // 0: a single pixel
};

class star_detect_hot_pixels : public testing::TestWithParam<hot_case> {};

TEST_P(star_detect_hot_pixels, are_refused_while_stars_of_every_brightness_are_kept) {
    const hot_case c = GetParam();
    const double noise = 10;
    std::vector<synthetic_star> stars, hot;
    const double star_peaks[] = {120, 300, 1000, 5000, 20000};  // 12 to 2000 times the noise
    const double hot_peaks[] = {300, 1000, 5000, 20000, 40000};
    for (int k = 0; k < 60; ++k) {
        const double x = 30 + (k % 10) * 45 + 0.3, y = 30 + (k / 10) * 75 + 0.6;
        stars.push_back({x, y, star_peaks[k % 5], c.star_sigma});
        hot.push_back({std::round(x + 20), std::round(y + 35), hot_peaks[(k + 2) % 5], c.hot_sigma});
    }
    std::vector<synthetic_star> everything = stars;
    if (c.hot_sigma > 0) everything.insert(everything.end(), hot.begin(), hot.end());
    image_ptr image = synthetic_star_image(512, 512, everything, 800, noise, 3);
    if (c.hot_sigma == 0) {
        for (const synthetic_star& h : hot) {
            std::int32_t& pixel = image->at(static_cast<int>(h.x), static_cast<int>(h.y));
            pixel = std::min<std::int32_t>(65535, pixel + static_cast<std::int32_t>(h.peak));
        }
    }
    const star_detection detection = star_detect(*image, 500);
    for (const synthetic_star& s : stars) {
        EXPECT_NE(nearest(detection, s.x, s.y, 1.0), nullptr) << "star of peak " << s.peak << " at " << s.x << ", " << s.y;
    }
    for (const synthetic_star& h : hot) {
        EXPECT_EQ(nearest(detection, h.x, h.y, 2.0), nullptr) << "hot pixel of peak " << h.peak << " at " << h.x << ", " << h.y;
    }
    EXPECT_GE(detection.rejected_narrow, static_cast<int>(hot.size()));
    EXPECT_NEAR(detection.star_width, c.star_sigma, 0.15 * c.star_sigma);
}

INSTANTIATE_TEST_SUITE_P(widths, star_detect_hot_pixels,
                         testing::Values(hot_case{1.0, 0}, hot_case{1.0, 0.55}, hot_case{1.0, 0.75},
                                         hot_case{1.4, 0.75}, hot_case{1.8, 0}, hot_case{1.8, 0.75}));

// Stars too bright for the camera: clipped to a flat 65535 core (16-bit
// files) or with a blank core (float files, whose saturated pixels the import
// blanks). Each is kept once, flagged, and centred on its core.
TEST(star_detect, keeps_saturated_stars_once_and_centres_them) {
    for (const bool blank_core : {false, true}) {
        SCOPED_TRACE(blank_core ? "blank core" : "flat core");
        std::vector<synthetic_star> stars = {
            {100.3, 100.7, 200000, 1.5}, {300.6, 120.2, 1000000, 1.6}, {200.5, 300.4, 80000, 1.3}};
        for (int k = 0; k < 12; ++k) stars.push_back({40 + k * 35 + 0.4, 420.0 + (k % 3) * 0.3, 3000, 1.5});
        image_ptr image = synthetic_star_image(480, 480, stars, 1000, 10, 5);
        if (blank_core) {
            for (std::int32_t& p : image->pixels) {
                if (p >= 65535) p = BLANK_VALUE;
            }
        }
        const star_detection detection = star_detect(*image, 100);
        for (int k = 0; k < 3; ++k) {
            const detected_star* star = nearest(detection, stars[k].x, stars[k].y, 0.3);
            EXPECT_NE(star, nullptr) << "saturated star " << k;
            if (star == nullptr) continue;
            EXPECT_TRUE(star->saturated);
        }
        EXPECT_EQ(detection.stars.size(), stars.size());
    }
}

TEST(star_detect, finds_nothing_on_a_flat_a_noisy_empty_or_a_tiny_image) {
    image_ptr flat = image_create(300, 200, 1000);
    image_statistics(*flat);
    EXPECT_TRUE(star_detect(*flat, 20).stars.empty());
    image_ptr blank = image_create(300, 200, BLANK_VALUE);
    EXPECT_TRUE(star_detect(*blank, 20).stars.empty());
    image_ptr noise = synthetic_star_image(300, 200, {}, 1000, 20, 9);
    const star_detection from_noise = star_detect(*noise, 20);
    EXPECT_LE(from_noise.stars.size(), 2u) << "noise peaks taken for stars";
    image_ptr tiny = synthetic_star_image(4, 4, {{2, 2, 5000, 1}}, 1000, 0, 1);
    EXPECT_TRUE(star_detect(*tiny, 20).stars.empty());
    image_ptr lone = synthetic_star_image(64, 64, {{30.2, 31.7, 5000, 1.3}}, 1000, 5, 1);
    EXPECT_TRUE(star_detect(*lone, 0).stars.empty());
    const star_detection one = star_detect(*lone, 20);
    ASSERT_EQ(one.stars.size(), 1u);
    EXPECT_NEAR(one.stars[0].x, 30.2, 0.05);
    EXPECT_NEAR(one.stars[0].y, 31.7, 0.05);
}

// Most significant first; on a sky that is noisier on one side, a star of the
// same height ranks lower there; one star is one detection.
TEST(star_detect, ranks_by_significance_and_keeps_stars_apart) {
    image_ptr image = synthetic_star_image(
        256, 256, {{60.5, 60.5, 400, 1.4}, {180.2, 60.1, 4000, 1.4}, {120.0, 190.0, 1200, 1.4}}, 1000, 8, 4);
    const star_detection detection = star_detect(*image, 10);
    ASSERT_EQ(detection.stars.size(), 3u);
    EXPECT_NEAR(detection.stars[0].x, 180.2, 0.1);
    EXPECT_NEAR(detection.stars[1].y, 190.0, 0.1);
    EXPECT_NEAR(detection.stars[2].x, 60.5, 0.1);
    EXPECT_GT(detection.stars[1].significance, detection.stars[2].significance);
    const star_detection top = star_detect(*image, 1);
    ASSERT_EQ(top.stars.size(), 1u);
    EXPECT_NEAR(top.stars[0].x, 180.2, 0.1);

    // Extra noise on the right half: the right star, though higher, is less
    // significant than the left one.
    image_ptr uneven =
        synthetic_star_image(512, 256, {{100.3, 128.4, 600, 1.4}, {400.6, 128.2, 900, 1.4}}, 1000, 6, 8);
    image_ptr rough = synthetic_star_image(512, 256, {}, 0, 30, 11);
    for (int y = 0; y < 256; ++y) {
        for (int x = 256; x < 512; ++x) uneven->at(x, y) += rough->at(x, y) - 1;
    }
    const star_detection ranked = star_detect(*uneven, 10);
    ASSERT_GE(ranked.stars.size(), 2u);
    EXPECT_NEAR(ranked.stars[0].x, 100.3, 0.2);
}

// A star limit holds the first stars of the list without one, however many
// candidates come before and after it (hot pixels among them, counted as
// refused whatever the limit), and close pairs still give one star each.
TEST(star_detect, a_star_limit_holds_the_first_stars_of_the_full_list) {
    std::vector<synthetic_star> stars = synthetic_random_stars(700, 900, 900, 12, 9.0, 150, 6000, 1.4, 21);
    for (int k = 0; k < 40; ++k) stars.push_back({stars[k].x + 2.5, stars[k].y + 1.5, stars[k].peak / 2, 1.4});
    image_ptr image = synthetic_star_image(900, 900, stars, 1000, 8, 5);
    for (int k = 0; k < 150; ++k) image->at(20 + (k * 37) % 860, 20 + (k * 53) % 860) += 800 + 40 * k;
    const star_detection all = star_detect(*image, 100000);
    ASSERT_GT(all.candidates, 600);  // several batches of candidates
    ASSERT_GT(all.rejected_narrow, 100);
    for (const int limit : {1, 255, 256, 257, 400, static_cast<int>(all.stars.size()) - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const star_detection held = star_detect(*image, limit);
        ASSERT_EQ(held.stars.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(held.rejected_narrow, all.rejected_narrow);
        EXPECT_EQ(held.star_width, all.star_width);
        for (int i = 0; i < limit; ++i) {
            EXPECT_EQ(held.stars[i].x, all.stars[i].x) << i;
            EXPECT_EQ(held.stars[i].y, all.stars[i].y) << i;
            EXPECT_EQ(held.stars[i].flux, all.stars[i].flux) << i;
        }
    }
}

class star_detect_real : public testing::Test {
protected:
    void SetUp() override {
        data = real_observations_folder();
        if (data.empty()) GTEST_SKIP() << "no real observations (../shared/data/real) next to the project";
        reading.fits_path = data.string() + "/";
    }
    void TearDown() override { config_reset(); }
    image_ptr read(const std::string& name) {
        if (!std::filesystem::exists(data / name)) return nullptr;
        return import_fits(name.c_str(), reading);
    }
    std::filesystem::path data;
    import_settings reading;
    temp_folder folder;
    working_folder here{folder.path()};
};

TEST_F(star_detect_real, frames_give_a_healthy_list_of_stars) {
    struct frame {
        const char* name;
        int min_stars;  // of at most 100
        double min_width, max_width;  // Gaussian sigma, px
    };
    // The M13 stars are about 10 px across at half maximum (sigma 4.3 px),
    // fainter than the noise of a pixel: found at their own scale, they
    // measure wide, where the noise peaks within them would measure sharp.
    const frame frames[] = {{"pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits", 100, 0.8, 2.5},
                            {"pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits", 100, 0.8, 2.5},
                            {"als-m27-zwo/Light_1069.fits", 100, 0.8, 2.5},
                            {"als-m27-zwo/Light_1254.fits", 100, 0.8, 2.5},
                            {"m13-orion-seq/M13_blue_0001.fits", 10, 2.8, 6.0},
                            {"m13-orion-seq/M13_blue_0002.fits", 10, 2.8, 6.0}};
    int seen = 0;
    for (const frame& f : frames) {
        SCOPED_TRACE(f.name);
        image_ptr image = read(f.name);
        if (image == nullptr) continue;
        ++seen;
        const star_detection detection = star_detect(*image, 100);
        EXPECT_GE(static_cast<int>(detection.stars.size()), f.min_stars);
        EXPECT_GT(detection.star_width, f.min_width);
        EXPECT_LT(detection.star_width, f.max_width);
        for (std::size_t i = 1; i < detection.stars.size(); ++i) {
            EXPECT_GE(detection.stars[i - 1].significance, detection.stars[i].significance);
        }
    }
    if (seen == 0) GTEST_SKIP() << "none of the frames is among the real observations";
}

// The faint M13 frames drift by about (-12, +1) px from frame 1 to frame 2:
// stars of the first frame's top 20 reappear there, noise peaks do not (by
// chance fewer than one in twenty would).
TEST_F(star_detect_real, faint_m13_top_stars_reappear_in_the_next_frame) {
    image_ptr first = read("m13-orion-seq/M13_blue_0001.fits");
    image_ptr second = read("m13-orion-seq/M13_blue_0002.fits");
    if (first == nullptr || second == nullptr) GTEST_SKIP() << "the M13 frames are not among the real observations";
    const star_detection a = star_detect(*first, 20);
    const star_detection b = star_detect(*second, 200);
    int reappearing = 0;
    for (const detected_star& star : a.stars) {
        if (nearest(b, star.x - 12, star.y + 1, 2.0) != nullptr) ++reappearing;
    }
    EXPECT_GE(reappearing, 3) << "of " << a.stars.size();
}

}  // namespace
