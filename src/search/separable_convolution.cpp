// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/separable_convolution.h"

#include <algorithm>
#include <cmath>

namespace {

// target[x] += weight * source[x] for x < count. The two never overlap:
// saying so lets the loop be vectorised.
void add_scaled(float* __restrict target, const float* __restrict source, float weight, int count) {
    for (int x = 0; x < count; ++x) target[x] += weight * source[x];
}

}  // namespace

void convolve_band(const std::int32_t* pixels, int width, int height, const std::vector<separable_term>& terms,
                   int half, int y_begin, int y_end, float* out, std::vector<float>& scratch) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(out, out + static_cast<std::size_t>(y_end - y_begin) * w, 0.0f);
    const int first = std::max(y_begin, half);
    const int last = std::min(y_end, height - half);  // rows first..last-1 get values
    if (first >= last || width <= 2 * half) return;
    const int rows = last - first + 2 * half;
    // The band's rows as floats, once for all the terms.
    std::vector<float> source(static_cast<std::size_t>(rows) * w);
    for (int r = 0; r < rows; ++r) {
        const std::int32_t* row = pixels + static_cast<std::size_t>(first - half + r) * w;
        float* target = source.data() + static_cast<std::size_t>(r) * w;
        for (std::size_t x = 0; x < w; ++x) target[x] = static_cast<float>(row[x]);
    }
    scratch.assign(static_cast<std::size_t>(rows) * w, 0.0f);
    const int size = 2 * half + 1;
    const int inner = width - 2 * half;  // columns half .. width - half - 1
    for (const separable_term& term : terms) {
        // Along x: each offset's weight times the shifted row, added over
        // the whole row at once (the loop over x vectorises).
        for (int r = 0; r < rows; ++r) {
            const float* row = source.data() + static_cast<std::size_t>(r) * w;
            float* filtered = scratch.data() + static_cast<std::size_t>(r) * w + half;
            std::fill(filtered, filtered + inner, 0.0f);
            for (int i = 0; i < size; ++i) {
                const float weight = term.horizontal[i];
                add_scaled(filtered, row + i, weight, inner);
            }
        }
        // Then along y, added into the output rows.
        for (int y = first; y < last; ++y) {
            float* target = out + static_cast<std::size_t>(y - y_begin) * w + half;
            for (int j = 0; j < size; ++j) {
                const float weight = term.vertical[j];
                add_scaled(target, scratch.data() + static_cast<std::size_t>(y - first + j) * w + half, weight, inner);
            }
        }
    }
}

void convolve_band_clipped(const float* rows, int first_row, int width, int height,
                           const std::vector<float>& horizontal, const std::vector<float>& vertical, int half,
                           int y_begin, int y_end, float* out, std::vector<float>& scratch) {
    const std::size_t w = static_cast<std::size_t>(width);
    const int top = std::max(0, y_begin - half);
    const int bottom = std::min(height, y_end + half);
    scratch.assign(static_cast<std::size_t>(bottom - top) * w, 0.0f);
    std::vector<float> source(w + 2 * static_cast<std::size_t>(half), 0.0f);
    const int size = 2 * half + 1;
    for (int y = top; y < bottom; ++y) {
        const float* row = rows + static_cast<std::size_t>(y - first_row) * w;
        for (int x = 0; x < width; ++x) source[x + half] = std::isnan(row[x]) ? 0.0f : row[x];
        float* filtered = scratch.data() + static_cast<std::size_t>(y - top) * w;
        for (int i = 0; i < size; ++i) {
            const float weight = horizontal[i];
            add_scaled(filtered, source.data() + i, weight, width);
        }
    }
    for (int y = y_begin; y < y_end; ++y) {
        float* target = out + static_cast<std::size_t>(y - y_begin) * w;
        std::fill(target, target + w, 0.0f);
        for (int j = -half; j <= half; ++j) {
            if (y + j < top || y + j >= bottom) continue;
            const float weight = vertical[j + half];
            add_scaled(target, scratch.data() + static_cast<std::size_t>(y + j - top) * w, weight, width);
        }
    }
}
