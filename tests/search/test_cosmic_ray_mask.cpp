// SPDX-License-Identifier: GPL-3.0-or-later
// Hits and short tracks of a cosmic ray told from point sources of the
// image's PSF (FWHM 2.5 px) by their sharpness, on a star field whose stars
// are in both images, with the noise of a single short exposure and a gain
// estimated low from the sky (which widens the allowance for a bright
// pixel's own noise).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "search/cosmic_ray_mask.h"

namespace {

constexpr int SIZE = 240;
constexpr double SKY = 200.0, NOISE = 10.0, GAIN = 0.31;
constexpr double FWHM = 2.5, SIGMA = FWHM / 2.3548;

// Adds a Gaussian source of the given peak height centred at (cx, cy).
void add_star(std::vector<double>& light, double cx, double cy, double peak) {
    for (int y = static_cast<int>(cy) - 8; y <= static_cast<int>(cy) + 8; ++y)
        for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            light[static_cast<std::size_t>(y) * SIZE + x] += peak * std::exp(-0.5 * r2 / (SIGMA * SIGMA));
        }
}

image_record noisy_image(const std::vector<double>& light, unsigned seed) {
    image_record image;
    image.width = image.height = SIZE;
    image.sky_level = SKY;
    image.sky_noise = NOISE;
    image.pixels.resize(light.size());
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, NOISE);
    for (std::size_t p = 0; p < light.size(); ++p)
        image.pixels[p] = static_cast<std::int32_t>(std::lround(SKY + light[p] + normal(random)));
    return image;
}

struct source_case {
    const char* what;
    bool hit;                                 // to be marked
    std::vector<std::pair<int, int>> pixels;  // a hit's pixels (offsets)
    std::vector<double> heights;              // their heights; a source's peak
    double shift = 0.0;                       // a source's centre off the pixel, px in x and y
};

}  // namespace

TEST(CosmicRayMask, SharpHitsAndTracksAreMarkedPointSourcesAreNot) {
    const source_case cases[] = {
        {"diagonal 3-px track", true, {{0, 0}, {1, 1}, {2, 2}}, {140, 160, 120}},
        {"2 x 1 hit", true, {{0, 0}, {0, -1}}, {153, 87}},
        {"2 x 2 hit", true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {199, 193, 253, 223}},
        {"source of the PSF, peak of the track's", false, {}, {160}, 0.0},
        {"source of the PSF half a pixel off, peak of the 2 x 2 hit's", false, {}, {253}, 0.5},
        {"bright source of the PSF a third of a pixel off", false, {}, {2000}, 0.33},
    };
    std::vector<double> light(static_cast<std::size_t>(SIZE) * SIZE, 0.0);
    // Stars in both images, on a grid with the sources between them.
    std::vector<std::pair<int, int>> stars;
    for (int y = 20; y < SIZE - 20; y += 40)
        for (int x = 20; x < SIZE - 20; x += 40) {
            add_star(light, x + 0.3, y - 0.2, 150.0 + 20.0 * x / 4 + 3.0 * y);
            stars.push_back({x, y});
        }
    const image_record other = noisy_image(light, 2);
    std::vector<std::pair<int, int>> places;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int x = 40 + 40 * static_cast<int>(i % 5), y = 40 + 40 * static_cast<int>(i / 5);
        places.push_back({x, y});
        const source_case& c = cases[i];
        if (!c.hit) add_star(light, x + c.shift, y + c.shift, c.heights[0]);
    }
    image_record image = noisy_image(light, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (std::size_t k = 0; k < cases[i].pixels.size(); ++k)
            image.at(places[i].first + cases[i].pixels[k].first, places[i].second + cases[i].pixels[k].second) +=
                static_cast<std::int32_t>(cases[i].heights[k]);

    const std::vector<std::uint8_t> marked = sharp_hits(image, SIGMA, NOISE, GAIN, &other);
    auto is_marked = [&](int x, int y) { return marked[static_cast<std::size_t>(y) * SIZE + x] != 0; };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto [x, y] = places[i];
        if (cases[i].hit) {
            for (const auto& [dx, dy] : cases[i].pixels) EXPECT_TRUE(is_marked(x + dx, y + dy)) << dx << ", " << dy;
        } else {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) EXPECT_FALSE(is_marked(x + dx, y + dy)) << dx << ", " << dy;
        }
    }
    for (const auto& [x, y] : stars) EXPECT_FALSE(is_marked(x, y)) << "star at " << x << ", " << y;
}
