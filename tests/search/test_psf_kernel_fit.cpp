// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "search/psf_kernel.h"
#include "search/psf_stamp_fit.h"

namespace {

constexpr int SIZE = 420;
constexpr double SKY = 100.0;
constexpr double NOISE = 5.0;

struct stamp_star {
    stamp_centre centre;
    double peak = 0.0;  // in the sharp image
    double jitter_x = 0.0, jitter_y = 0.0;  // the wide image's star moved by this, px
    bool hit = false;   // a one-pixel spike beside the star in the wide image
};

void add_star(std::vector<double>& image, double x, double y, double sigma, double peak) {
    for (int dy = -12; dy <= 12; ++dy) {
        for (int dx = -12; dx <= 12; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
            const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
            image[static_cast<std::size_t>(py) * SIZE + px] += peak * std::exp(-0.5 * r2 / (sigma * sigma));
        }
    }
}

image_record to_image(const std::vector<double>& values, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, NOISE);
    image_record image;
    image.width = image.height = SIZE;
    image.pixels.resize(values.size());
    for (std::size_t p = 0; p < values.size(); ++p) {
        image.pixels[p] = static_cast<std::int32_t>(std::lround(std::max(1.0, values[p] + noise(random))));
    }
    image.sky_level = SKY;
    image.sky_noise = NOISE;
    return image;
}

// A 6 x 6 grid of stars, every third bright, the wide image's stars (sigma
// 1.8 px, the sharp ones' 1.2 px) each moved by up to 0.06 px as seeing's
// image motion moves real stars: a residual no common kernel removes,
// proportional to each star's light. One faint star has a hit beside it.
struct clip_fixture {
    std::vector<stamp_star> stars;
    image_record wide, sharp;

    clip_fixture() {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> jitter(-0.06, 0.06);
        std::vector<double> wide_values(static_cast<std::size_t>(SIZE) * SIZE, SKY), sharp_values = wide_values;
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column) {
                stamp_star star;
                star.centre = {60 + 60 * column, 60 + 60 * row};
                star.peak = (row * 6 + column) % 3 == 0 ? 20000.0 : 300.0;
                star.jitter_x = jitter(random);
                star.jitter_y = jitter(random);
                star.hit = row == 2 && column == 4;
                const double x = star.centre.x + 0.3, y = star.centre.y - 0.2;
                add_star(sharp_values, x, y, 1.2, star.peak);
                add_star(wide_values, x + star.jitter_x, y + star.jitter_y, 1.8, star.peak * (1.2 * 1.2) / (1.8 * 1.8));
                if (star.hit) wide_values[static_cast<std::size_t>(star.centre.y + 2) * SIZE + star.centre.x - 1] += 600.0;
                stars.push_back(star);
            }
        }
        wide = to_image(wide_values, random);
        sharp = to_image(sharp_values, random);
    }

    kernel_fit fit(bool relative_clip) const {
        std::vector<stamp_centre> centres;
        for (const stamp_star& star : stars) centres.push_back(star.centre);
        const kernel_basis basis = make_kernel_basis({0.67, 1.34, 2.68}, {4, 2, 2}, 6);
        stamp_noise noise;
        noise.wide_sky = SKY;
        noise.wide_noise = NOISE;
        noise.sharp_noise = NOISE;
        noise.kernel_square_sum = 1.0 / (4.0 * M_PI * 1.34 * 1.34);
        stamp_fit_options options;
        options.relative_clip = relative_clip;
        return fit_kernel(wide, sharp, centres, basis, 6, noise, options);
    }
};

}  // namespace

// The stamps' clipping by residual per pixel alone drops most bright stars,
// whose residual for their light is as small as the faint ones' (and which
// alone fix the kernel's core); with the residual relative to the light as
// well, they stay. The stamp with a hit drops out either way.
TEST(PsfKernelFit, ClippingKeepsBrightStarsThatFitAsWellForTheirLight) {
    const clip_fixture fixture;
    struct clip_case {
        bool relative_clip;
        bool bright_kept;
    };
    for (const clip_case c : {clip_case{false, false}, clip_case{true, true}}) {
        SCOPED_TRACE(c.relative_clip ? "relative clip" : "clip by residual per pixel");
        const kernel_fit fit = fixture.fit(c.relative_clip);
        ASSERT_TRUE(fit.fitted);
        int bright = 0, bright_kept = 0, faint_kept = 0, faint = 0;
        for (std::size_t s = 0; s < fixture.stars.size(); ++s) {
            const stamp_star& star = fixture.stars[s];
            if (star.hit) {
                EXPECT_FALSE(fit.kept[s]) << "the stamp with a hit";
                continue;
            }
            const bool is_bright = star.peak > 1000.0;
            (is_bright ? bright : faint) += 1;
            if (fit.kept[s]) (is_bright ? bright_kept : faint_kept) += 1;
        }
        if (c.bright_kept) {
            EXPECT_EQ(bright_kept, bright);
        } else {
            EXPECT_LT(bright_kept, bright / 2) << "most bright stars drop out";
        }
        EXPECT_GE(faint_kept, faint - 2);
    }
}

// A free core: one function per pixel within core_half of the centre but
// the centre itself, after the unit-sum first Gaussian and the wider
// Gaussians' terms; the first Gaussian's polynomial terms, which the pixels
// span, are gone. Each pixel function's kernel image is that one pixel.
TEST(PsfKernelFit, PixelCoreAddsOneFunctionPerPixelInPlaceOfTheNarrowTerms) {
    const int half_width = 4;
    for (const int core_half : {1, 2, 6}) {
        SCOPED_TRACE("core half " + std::to_string(core_half));
        kernel_basis basis = make_kernel_basis({0.5, 1.0, 2.0}, {4, 2, 2}, half_width);
        add_pixel_core(basis, core_half);
        const int reach = std::min(core_half, half_width);
        const int pixels = (2 * reach + 1) * (2 * reach + 1) - 1;
        ASSERT_EQ(basis.functions.size(), static_cast<std::size_t>(1 + 6 + 6 + pixels));
        EXPECT_EQ(basis.functions[0].sigma, 0.5);
        EXPECT_EQ(basis.functions[0].x_degree + basis.functions[0].y_degree, 0);
        for (std::size_t k = 1; k < 13; ++k) EXPECT_NE(basis.functions[k].sigma, 0.5);
        const int size = basis.size();
        std::vector<bool> seen(static_cast<std::size_t>(size) * size, false);
        for (std::size_t k = 13; k < basis.functions.size(); ++k) {
            std::vector<double> coefficients(basis.functions.size(), 0.0);
            coefficients[k] = 2.0;
            const std::vector<double> image = kernel_image(basis, coefficients);
            int lit = -1;
            for (std::size_t p = 0; p < image.size(); ++p) {
                if (image[p] == 0.0) continue;
                EXPECT_EQ(lit, -1) << "one pixel only";
                EXPECT_EQ(image[p], 2.0);
                lit = static_cast<int>(p);
            }
            ASSERT_GE(lit, 0);
            const int i = lit % size - half_width, j = lit / size - half_width;
            EXPECT_LE(std::abs(i), reach);
            EXPECT_LE(std::abs(j), reach);
            EXPECT_FALSE(i == 0 && j == 0);
            EXPECT_FALSE(seen[lit]) << "each pixel once";
            seen[lit] = true;
        }
    }
}
