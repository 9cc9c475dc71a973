// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/matched_filter_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/parallel_blocks.h"
#include "search/separable_convolution.h"

namespace {

constexpr int BAND_ROWS = 64;
constexpr std::size_t MIN_PIXELS_TO_NORMALISE = 1000;
// The filter and its square are split into separable terms until what is
// left is below this share of their norm, and into no more than
// MAX_SEPARABLE_TERMS: a measured PSF's noise would otherwise ask for many
// terms that add nothing but time. A round profile needs two or three; the
// score then loses well under a percent of its signal to noise.
constexpr double SEPARABLE_SHARE = 1e-2;
constexpr std::size_t MAX_SEPARABLE_TERMS = 3;
// The noise's filter (the square of the PSF, nearly a Gaussian) needs fewer:
// a small error there is the same over the frame, and the normalisation by
// the score's own spread takes it out.
constexpr std::size_t MAX_SQUARE_TERMS = 2;

double median_of(std::vector<float>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

template <typename Plane>
double robust_deviation_of(const Plane& plane, int width, int height, int step) {
    std::vector<float> values;
    for (int y = 0; y < height; y += step) {
        for (int x = 0; x < width; x += step) {
            const float value = plane[static_cast<std::size_t>(y) * width + x];
            if (std::isfinite(value)) values.push_back(value);
        }
    }
    if (values.empty()) return 0.0;
    const double middle = median_of(values);
    for (float& value : values) value = static_cast<float>(std::fabs(value - middle));
    return 1.4826 * median_of(values);
}

}  // namespace

double robust_deviation(const std::vector<float>& plane, int width, int height, int step) {
    return robust_deviation_of(plane, width, height, step);
}

double robust_deviation(const half_plane& plane, int width, int height, int step) {
    return robust_deviation_of(plane, width, height, step);
}

double matched_filter_score(const std::vector<float>& difference, const half_plane& noise, int width, int height,
                            double psf_sigma, half_plane& significance) {
    return matched_filter_score(difference, noise, width, height, gaussian_difference_psf(psf_sigma), significance);
}

double matched_filter_score(const std::vector<float>& difference, const half_plane& noise, int width, int height,
                            const difference_psf& psf, half_plane& significance) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    significance.assign(pixels, std::numeric_limits<float>::quiet_NaN());
    if (psf.values.empty() || width <= 0 || height <= 0) return 1.0;
    const int half = psf.radius, side = 2 * half + 1;
    std::vector<double> profile(psf.values.begin(), psf.values.end()), squared(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) squared[i] = profile[i] * profile[i];
    std::vector<separable_term> terms = separable_terms(profile, side, SEPARABLE_SHARE * kernel_norm(profile));
    std::vector<separable_term> square_terms = separable_terms(squared, side, SEPARABLE_SHARE * kernel_norm(squared));
    if (terms.size() > MAX_SEPARABLE_TERMS) terms.resize(MAX_SEPARABLE_TERMS);
    if (square_terms.size() > MAX_SQUARE_TERMS) square_terms.resize(MAX_SQUARE_TERMS);
    parallel_for_blocks(static_cast<std::size_t>(height), BAND_ROWS, [&](const work_block& block) {
        const int y0 = static_cast<int>(block.begin), y1 = static_cast<int>(block.end);
        // The variances of the band's rows and those within reach of it: 0
        // where the difference is NaN, so that they leave the sum as their
        // pixels leave the filtered difference.
        const int top = std::max(0, y0 - half), bottom = std::min(height, y1 + half);
        std::vector<float> variance(static_cast<std::size_t>(bottom - top) * width);
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * width + x;
                const float n = noise[p];
                variance[static_cast<std::size_t>(y - top) * width + x] = std::isnan(difference[p]) ? 0.0f : n * n;
            }
        }
        const std::size_t band = static_cast<std::size_t>(y1 - y0) * width;
        std::vector<float> filtered(band), spread(band);
        convolve_band_clipped(difference.data(), 0, width, height, terms, half, y0, y1, filtered.data());
        convolve_band_clipped(variance.data(), top, width, height, square_terms, half, y0, y1, spread.data());
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * width + x;
                const std::size_t q = static_cast<std::size_t>(y - y0) * width + x;
                if (std::isnan(difference[p]) || !(spread[q] > 0.0f)) continue;
                significance.set(p, filtered[q] / std::sqrt(spread[q]));
            }
        }
    });
    std::size_t valid = 0;
    for (int y = 0; y < height; y += 4) {
        for (int x = 0; x < width; x += 4) valid += std::isfinite(significance[static_cast<std::size_t>(y) * width + x]);
    }
    if (valid < MIN_PIXELS_TO_NORMALISE) return 1.0;
    const double deviation = robust_deviation(significance, width, height, 4);
    if (!(deviation > 0.0)) return 1.0;
    const float factor = static_cast<float>(1.0 / deviation);
    parallel_for_blocks(pixels, 1 << 16, [&](const work_block& block) {
        for (std::size_t p = block.begin; p < block.end; ++p) significance.set(p, significance[p] * factor);
    });
    return deviation;
}
