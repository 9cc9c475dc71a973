// SPDX-License-Identifier: GPL-3.0-or-later
// The convolution by a kernel that varies across the frame against a direct
// sum over every kernel pixel with the stamp fit's own spatial weights, for
// kernels of one, three and six components whose few terms take the
// separable form and whose many take the column form, on bands that cross
// the column tiles; the clipped convolution of a float plane with NaN
// holes against the sum over the frame's pixels; and the components' split
// into shared terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "search/psf_kernel.h"
#include "search/psf_stamp_fit.h"
#include "search/separable_convolution.h"

namespace {

// Kernel images (size x size each) whose stack has the given rank: sums of
// products of random profiles, the horizontal ones shared by the components
// as a basis's are; the constant component largest.
std::vector<std::vector<double>> random_components(int components, int size, int rank, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<std::vector<double>> images(components, std::vector<double>(static_cast<std::size_t>(size) * size));
    for (int r = 0; r < rank; ++r) {
        std::vector<double> across(size);
        for (double& value : across) value = uniform(random);
        for (int c = 0; c < components; ++c) {
            const double scale = c == 0 ? 1.0 : 0.2;
            std::vector<double> down(size);
            for (double& value : down) value = uniform(random);
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i) images[c][static_cast<std::size_t>(j) * size + i] += scale * down[j] * across[i];
        }
    }
    return images;
}

double stack_error(const std::vector<std::vector<double>>& images, const shared_separable_kernel& kernel, int size) {
    double squares = 0.0;
    for (std::size_t c = 0; c < images.size(); ++c)
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i) {
                double value = images[c][static_cast<std::size_t>(j) * size + i];
                for (std::size_t t = 0; t < kernel.horizontal.size(); ++t) {
                    value -= static_cast<double>(kernel.vertical[t][c][j]) * kernel.horizontal[t][i];
                }
                squares += value * value;
            }
    return std::sqrt(squares);
}

TEST(shared_separable_terms, rebuild_the_components_within_what_is_allowed) {
    const int size = 9;
    const std::vector<std::vector<double>> images = random_components(3, size, 4, 11);
    double norm = 0.0;
    for (const std::vector<double>& image : images) norm += kernel_norm(image) * kernel_norm(image);
    norm = std::sqrt(norm);
    const shared_separable_kernel exact = shared_separable_terms(images, size, 1e-9 * norm);
    EXPECT_EQ(exact.horizontal.size(), 4u) << "the stack has rank 4";
    EXPECT_EQ(exact.components(), 3u);
    EXPECT_LT(stack_error(images, exact, size), 1e-5 * norm);
    for (double share : {0.3, 0.6}) {
        const shared_separable_kernel loose = shared_separable_terms(images, size, share * norm);
        EXPECT_LE(loose.horizontal.size(), 4u) << share;
        EXPECT_LE(stack_error(images, loose, size), share * norm * (1.0 + 1e-5)) << share;
    }
    // The largest of four singular values holds at least a quarter of the
    // squared norm, so one term leaves at most sqrt(3/4) of it.
    EXPECT_EQ(shared_separable_terms(images, size, 0.9 * norm).horizontal.size(), 1u);
    EXPECT_TRUE(shared_separable_terms({std::vector<double>(size * size, 0.0)}, size, 0.0).horizontal.empty());
}

TEST(convolve_band_varying, matches_the_direct_sum_with_the_fits_weights) {
    struct kernel_case {
        int components;
        int half;
        int rank;  // 1 or 2: separable form; the full size: column form
    };
    const kernel_case cases[] = {{1, 2, 5}, {1, 4, 1}, {3, 1, 3}, {3, 4, 9}, {3, 6, 2}, {6, 3, 7}, {6, 5, 1}};
    const int width = 300, height = 70;  // wider than a column tile
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 60000);
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::int32_t& value : pixels) value = level(random);
    for (const kernel_case& test : cases) {
        const int size = 2 * test.half + 1, h = test.half;
        const std::vector<std::vector<double>> images = random_components(test.components, size, test.rank, 17);
        const shared_separable_kernel kernel = shared_separable_terms(images, size, 1e-9 * kernel_norm(images[0]));
        const int order = test.components == 1 ? 0 : test.components == 3 ? 1 : 2;
        // Bands of uneven heights, as the callers' blocks end at the frame.
        for (const auto& band : std::vector<std::pair<int, int>>{{0, 23}, {23, 64}, {64, height}}) {
            const int y0 = band.first, y1 = band.second;
            std::vector<float> out(static_cast<std::size_t>(y1 - y0) * width, -1.0f);
            convolve_band_varying(pixels.data(), width, height, kernel, h, y0, y1, out.data());
            double worst = 0.0;
            bool edges_zero = true;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < width; ++x) {
                    const float got = out[static_cast<std::size_t>(y - y0) * width + x];
                    if (x < h || y < h || x >= width - h || y >= height - h) {
                        edges_zero = edges_zero && got == 0.0f;
                        continue;
                    }
                    const std::vector<double> weights = spatial_weights(order, x, y, width, height);
                    double expected = 0.0;
                    for (int c = 0; c < test.components; ++c)
                        for (int j = 0; j < size; ++j)
                            for (int i = 0; i < size; ++i) {
                                expected += weights[c] * images[c][static_cast<std::size_t>(j) * size + i] *
                                            pixels[static_cast<std::size_t>(y + j - h) * width + x + i - h];
                            }
                    worst = std::max(worst, std::fabs(got - expected));
                }
            // Single precision over up to 121 products of 60000 ADU.
            EXPECT_LT(worst, 2e-5 * 60000.0 * size) << test.components << " components, half " << h << ", rank "
                                                     << test.rank << ", rows " << y0 << ".." << y1;
            EXPECT_TRUE(edges_zero) << test.components << " components, half " << h;
        }
    }
}

TEST(convolve_band_clipped, sums_the_terms_over_the_frames_pixels_and_skips_nan) {
    const int width = 290, height = 40, half = 5, size = 2 * half + 1;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-100.0f, 100.0f);
    std::vector<float> plane(static_cast<std::size_t>(width) * height);
    for (float& value : plane) value = uniform(random);
    for (std::size_t p = 0; p < plane.size(); p += 37) plane[p] = std::numeric_limits<float>::quiet_NaN();
    std::vector<separable_term> terms(2);
    for (separable_term& term : terms) {
        term.horizontal.resize(size);
        term.vertical.resize(size);
        for (float& value : term.horizontal) value = uniform(random) / 100.0f;
        for (float& value : term.vertical) value = uniform(random) / 100.0f;
    }
    // A band at the top, inside and at the bottom, its rows given from the
    // frame's first row or from the band's reach only.
    for (const auto& band : std::vector<std::pair<int, int>>{{0, 13}, {13, 27}, {27, height}}) {
        const int y0 = band.first, y1 = band.second, top = std::max(0, y0 - half);
        for (bool own_rows : {false, true}) {
            std::vector<float> out(static_cast<std::size_t>(y1 - y0) * width);
            const int first = own_rows ? top : 0;
            convolve_band_clipped(plane.data() + static_cast<std::size_t>(first) * width, first, width, height, terms,
                                  half, y0, y1, out.data());
            double worst = 0.0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < width; ++x) {
                    double expected = 0.0;
                    for (const separable_term& term : terms)
                        for (int j = -half; j <= half; ++j)
                            for (int i = -half; i <= half; ++i) {
                                if (x + i < 0 || x + i >= width || y + j < 0 || y + j >= height) continue;
                                const float value = plane[static_cast<std::size_t>(y + j) * width + x + i];
                                if (!std::isnan(value)) expected += term.vertical[j + half] * term.horizontal[i + half] * value;
                            }
                    worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(y - y0) * width + x] - expected));
                }
            EXPECT_LT(worst, 1e-3) << "rows " << y0 << ".." << y1 << (own_rows ? ", the band's own rows" : "");
        }
    }
}

}  // namespace
