// SPDX-License-Identifier: GPL-3.0-or-later
// The measured PSF of a difference: a Moffat profile recovered from stars at
// scattered sub-pixel places, the score filtered with it of unit variance on
// pure noise, and a Moffat source found at its place with its flux.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "difference_fixture.h"
#include "search/candidates.h"
#include "search/difference_psf.h"
#include "search/matched_filter_score.h"

using namespace difference_fixture;

namespace {

constexpr double MOFFAT_FWHM = 3.0;
constexpr double MOFFAT_BETA = 2.5;
const double MOFFAT_ALPHA = MOFFAT_FWHM / (2.0 * std::sqrt(std::pow(2.0, 1.0 / MOFFAT_BETA) - 1.0));
// The Gaussian sigma of the same FWHM, as the stars' core width says it.
constexpr double CORE_SIGMA = MOFFAT_FWHM / FWHM_PER_SIGMA;

// Light of a Moffat source of unit flux at offset (dx, dy), the pixel's
// area sampled 5 x 5 times.
double moffat_pixel(double dx, double dy) {
    const double norm = (MOFFAT_BETA - 1.0) / (PI * MOFFAT_ALPHA * MOFFAT_ALPHA);
    double sum = 0.0;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const double x = dx + (i - 2) / 5.0, y = dy + (j - 2) / 5.0;
            sum += norm * std::pow(1.0 + (x * x + y * y) / (MOFFAT_ALPHA * MOFFAT_ALPHA), -MOFFAT_BETA);
        }
    return sum / 25.0;
}

// The Moffat profile in the stamp's form, normalised over its radius.
difference_psf moffat_stamp() {
    difference_psf psf;
    psf.radius = difference_psf_radius(CORE_SIGMA);
    const int side = 2 * psf.radius + 1;
    double sum = 0.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - psf.radius, dy = y - psf.radius;
            const double v = std::hypot(dx, dy) <= psf.radius + 0.5 ? moffat_pixel(dx, dy) : 0.0;
            psf.values.push_back(static_cast<float>(v));
            sum += v;
        }
    for (float& v : psf.values) v = static_cast<float>(v / sum);
    psf.stars = 1;
    return psf;
}

void add_moffat(psf_matched_difference& d, double cx, double cy, double flux) {
    for (int y = static_cast<int>(cy) - 25; y <= static_cast<int>(cy) + 25; ++y)
        for (int x = static_cast<int>(cx) - 25; x <= static_cast<int>(cx) + 25; ++x)
            d.difference[index(d, x, y)] += static_cast<float>(flux * moffat_pixel(x - cx, y - cy));
}

}  // namespace

// Stars of one Moffat profile at scattered sub-pixel places, on a sky with
// its noise: the median stamp about their centres is that profile.
TEST(DifferencePsf, a_moffat_profile_comes_back_from_stars_at_scattered_places) {
    image_record image = flat_image(600, 600, 1000);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> phase(-0.5, 0.5);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<stamp_centre> centres;
    std::vector<double> light(image.pixels.size(), 1000.0);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column) {
            const int x = 60 + 90 * column, y = 60 + 90 * row;
            const double cx = x + phase(random), cy = y + phase(random);
            for (int dy = -20; dy <= 20; ++dy)
                for (int dx = -20; dx <= 20; ++dx)
                    light[static_cast<std::size_t>(y + dy) * 600 + x + dx] += 2e5 * moffat_pixel(x + dx - cx, y + dy - cy);
            centres.push_back({x, y});
        }
    for (std::size_t p = 0; p < light.size(); ++p)
        image.pixels[p] = static_cast<std::int32_t>(std::lround(light[p] + noise(random)));

    const difference_psf measured = measure_difference_psf(image, centres, CORE_SIGMA, PIXEL_VALID_MAX);
    ASSERT_EQ(measured.stars, 36);
    const difference_psf truth = moffat_stamp();
    ASSERT_EQ(measured.radius, truth.radius);
    const double peak = truth.values[truth.values.size() / 2];
    for (std::size_t p = 0; p < truth.values.size(); ++p)
        EXPECT_NEAR(measured.values[p], truth.values[p], 0.03 * peak) << "pixel " << p;

    // Too few stars give no stamp: the Gaussian stands in.
    const std::vector<stamp_centre> few(centres.begin(), centres.begin() + DIFFERENCE_PSF_MIN_STARS - 1);
    EXPECT_TRUE(measure_difference_psf(image, few, CORE_SIGMA, PIXEL_VALID_MAX).values.empty());
}

// On white noise of a known level the score filtered with a non-Gaussian PSF
// has unit variance before and after its own normalisation.
TEST(DifferencePsf, the_score_of_pure_noise_has_unit_variance) {
    psf_matched_difference d = noise_difference(700, 700, CORE_SIGMA, 12.0, 9);
    const double factor = matched_filter_score(d.difference, d.noise, d.width, d.height, moffat_stamp(), d.significance);
    EXPECT_NEAR(factor, 1.0, 0.04);
    double sum = 0.0, squares = 0.0;
    long count = 0;
    for (float v : d.significance.to_floats()) {
        if (!std::isfinite(v)) continue;
        sum += v;
        squares += static_cast<double>(v) * v;
        ++count;
    }
    ASSERT_GT(count, 400000);
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 1.0, 0.04);
}

// Moffat sources, with the difference's PSF measured as that profile: each
// is found at its place with its flux (the light within the stamp's radius,
// as the stars' stamps are normalised).
TEST(DifferencePsf, a_moffat_source_is_found_at_its_place_with_its_flux) {
    struct source {
        double x, y, flux;
    };
    const std::vector<source> sources = {{150.3, 160.6, 9000}, {420.5, 180.2, 6000}, {300.8, 420.4, 12000}};
    const int radius = difference_psf_radius(CORE_SIGMA);
    double enclosed = 0.0;
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (std::hypot(x, y) <= radius + 0.5) enclosed += moffat_pixel(x, y);
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "with noise" : "without noise");
        psf_matched_difference d = noise_difference(600, 600, CORE_SIGMA, 10.0, 4);
        if (!noisy) std::fill(d.difference.begin(), d.difference.end(), 0.0f);
        for (const source& s : sources) add_moffat(d, s.x, s.y, s.flux);
        d.psf = moffat_stamp();
        matched_filter_score(d.difference, d.noise, d.width, d.height, d.psf, d.significance);
        const image_record flat = flat_image(600, 600);
        const candidate_list list = find_candidates(d, flat, flat, {}, nullptr, {});
        EXPECT_EQ(list.kept.size(), sources.size());
        for (const source& s : sources) {
            SCOPED_TRACE(testing::Message() << "source at " << s.x << ", " << s.y);
            const candidate* found = nullptr;
            for (const candidate& c : list.kept)
                if (std::hypot(c.x - s.x, c.y - s.y) < 1.0) found = &c;
            ASSERT_NE(found, nullptr);
            EXPECT_NEAR(found->x, s.x, noisy ? 0.2 : 0.05);
            EXPECT_NEAR(found->y, s.y, noisy ? 0.2 : 0.05);
            // The flux within the stamp's radius, as a star's is measured.
            const double flux = s.flux * enclosed;
            EXPECT_NEAR(found->flux, flux, noisy ? 3 * found->flux_err : 0.01 * flux);
        }
    }
}
