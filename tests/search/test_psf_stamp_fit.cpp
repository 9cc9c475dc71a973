// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "search/psf_kernel.h"
#include "search/psf_stamp_fit.h"

namespace {

constexpr double SKY = 100.0;
constexpr double SKY_NOISE = 5.0;
constexpr int CELL = 40;     // px between the stars of the grid
constexpr int COLUMNS = 10;  // the grid is COLUMNS x COLUMNS stars

// A star's light per pixel: a sum of round Gaussians (share, sigma), sampled at the pixel's centre.
struct profile_part {
    double share;
    double sigma;
};

double profile_at(const std::vector<profile_part>& profile, double dx, double dy) {
    double value = 0.0;
    for (const profile_part& part : profile) {
        value += part.share * std::exp(-0.5 * (dx * dx + dy * dy) / (part.sigma * part.sigma)) /
                 (2.0 * M_PI * part.sigma * part.sigma);
    }
    return value;
}

// A grid of stars of the given fluxes on a flat sky, with sky noise and
// Poisson noise of the light (gain 1).
image_record star_grid(const std::vector<double>& fluxes, const std::vector<profile_part>& profile,
                       std::uint32_t seed) {
    image_record image;
    image.width = image.height = CELL * COLUMNS;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int star = (y / CELL) * COLUMNS + x / CELL;
            const double dx = x - (x / CELL * CELL + CELL / 2 + 0.3), dy = y - (y / CELL * CELL + CELL / 2 - 0.2);
            const double light = fluxes[star] * profile_at(profile, dx, dy);
            const double value = SKY + light + unit(random) * std::sqrt(SKY_NOISE * SKY_NOISE + light);
            image.at(x, y) = static_cast<std::int32_t>(std::lround(value));
        }
    }
    image.sky_level = SKY;
    image.sky_noise = SKY_NOISE;
    return image;
}

std::vector<stamp_centre> grid_centres() {
    std::vector<stamp_centre> centres;
    for (int star = 0; star < COLUMNS * COLUMNS; ++star) {
        centres.push_back({star % COLUMNS * CELL + CELL / 2, star / COLUMNS * CELL + CELL / 2});
    }
    return centres;
}

}  // namespace

// The wider image's stars have a core no broadening of the sharper one's
// makes (half their light in a Gaussian narrower than the sharper star), so
// every star leaves a residual in proportion to its light, from about the
// noise for the faintest to many times it for the brightest; one star of
// middle brightness is half again as bright in the wider image. The clipping
// drops that star and keeps every bright one, whose chi^2 per pixel is far
// above the faint stars' only through the shared mismatch.
TEST(PsfStampFit, ClippingDropsAVariableStarAndKeepsTheBrightOnes) {
    const int stars = COLUMNS * COLUMNS;
    std::vector<double> fluxes(stars);
    for (int star = 0; star < stars; ++star) fluxes[star] = 500.0 * std::pow(1000.0, double(star) / (stars - 1));
    const int variable = stars / 2;
    std::vector<double> wide_fluxes = fluxes;
    wide_fluxes[variable] *= 1.5;
    const image_record sharp = star_grid(fluxes, {{1.0, 1.3}}, 7);
    const image_record wide = star_grid(wide_fluxes, {{0.5, 1.1}, {0.5, 2.2}}, 8);
    const kernel_basis basis = make_kernel_basis({0.5, 1.0, 2.0}, {2, 2, 2}, 6);
    stamp_noise noise;
    noise.wide_sky = SKY;
    noise.wide_noise = SKY_NOISE;
    noise.wide_gain = 1.0;
    noise.sharp_noise = SKY_NOISE;
    noise.kernel_square_sum = 1.0 / (4.0 * M_PI);
    const kernel_fit fit = fit_kernel(wide, sharp, grid_centres(), basis, 6, noise, stamp_fit_options{});
    ASSERT_TRUE(fit.fitted);
    ASSERT_EQ(fit.kept.size(), static_cast<std::size_t>(stars));
    EXPECT_FALSE(fit.kept[variable]) << "the variable star pulls the kernel";
    int bright_dropped = 0;
    for (int star = stars * 2 / 3; star < stars; ++star) bright_dropped += fit.kept[star] ? 0 : 1;
    EXPECT_EQ(bright_dropped, 0) << "bright stars dropped for the shared mismatch alone";
    EXPECT_GE(fit.stamps_used, stars - 5);
}
