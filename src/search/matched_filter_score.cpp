#include "search/matched_filter_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/parallel_blocks.h"
#include "search/separable_convolution.h"

namespace {

constexpr int BAND_ROWS = 64;
constexpr std::size_t MIN_PIXELS_TO_NORMALISE = 1000;

double median_of(std::vector<float>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

}  // namespace

double robust_deviation(const std::vector<float>& plane, int width, int height, int step) {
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

double matched_filter_score(const std::vector<float>& difference, const std::vector<float>& noise, int width,
                            int height, double psf_sigma, std::vector<float>& significance) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    significance.assign(pixels, std::numeric_limits<float>::quiet_NaN());
    const double sigma = std::max(psf_sigma, 0.3);
    const int half = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<float> profile(2 * half + 1), squared(2 * half + 1);
    for (int i = -half; i <= half; ++i) {
        profile[i + half] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
        squared[i + half] = profile[i + half] * profile[i + half];
    }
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
        std::vector<float> filtered(static_cast<std::size_t>(y1 - y0) * width), spread(filtered.size()), scratch;
        convolve_band_clipped(difference.data(), 0, width, height, profile, profile, half, y0, y1, filtered.data(),
                              scratch);
        convolve_band_clipped(variance.data(), top, width, height, squared, squared, half, y0, y1, spread.data(),
                              scratch);
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * width + x;
                const std::size_t q = static_cast<std::size_t>(y - y0) * width + x;
                if (std::isnan(difference[p]) || !(spread[q] > 0.0f)) continue;
                significance[p] = filtered[q] / std::sqrt(spread[q]);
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
        for (std::size_t p = block.begin; p < block.end; ++p) significance[p] *= factor;
    });
    return deviation;
}
