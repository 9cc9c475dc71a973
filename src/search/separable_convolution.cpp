#include "search/separable_convolution.h"

#include <algorithm>
#include <cmath>

void convolve_band(const std::int32_t* pixels, int width, int height, const std::vector<separable_term>& terms,
                   int half, int y_begin, int y_end, float* out, std::vector<float>& scratch) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(out, out + static_cast<std::size_t>(y_end - y_begin) * w, 0.0f);
    const int first = std::max(y_begin, half);
    const int last = std::min(y_end, height - half);  // rows first..last-1 get values
    if (first >= last || width <= 2 * half) return;
    const int rows = last - first + 2 * half;
    scratch.assign(static_cast<std::size_t>(rows) * w, 0.0f);
    std::vector<float> source(w);
    const int size = 2 * half + 1;
    for (const separable_term& term : terms) {
        // Rows first - half .. last + half - 1 filtered along x.
        for (int r = 0; r < rows; ++r) {
            const std::int32_t* row = pixels + static_cast<std::size_t>(first - half + r) * w;
            for (int x = 0; x < width; ++x) source[x] = static_cast<float>(row[x]);
            float* filtered = scratch.data() + static_cast<std::size_t>(r) * w;
            for (int x = half; x < width - half; ++x) {
                const float* window = source.data() + x - half;
                float sum = 0.0f;
                for (int i = 0; i < size; ++i) sum += term.horizontal[i] * window[i];
                filtered[x] = sum;
            }
        }
        // Then along y, added into the output rows.
        for (int y = first; y < last; ++y) {
            float* target = out + static_cast<std::size_t>(y - y_begin) * w;
            for (int j = 0; j < size; ++j) {
                const float weight = term.vertical[j];
                const float* filtered = scratch.data() + static_cast<std::size_t>(y - first + j) * w;
                for (int x = half; x < width - half; ++x) target[x] += weight * filtered[x];
            }
        }
    }
}

void convolve_band_clipped(const float* plane, int width, int height, const std::vector<float>& horizontal,
                           const std::vector<float>& vertical, int half, int y_begin, int y_end, float* out,
                           std::vector<float>& scratch) {
    const std::size_t w = static_cast<std::size_t>(width);
    const int top = std::max(0, y_begin - half);
    const int bottom = std::min(height, y_end + half);
    scratch.assign(static_cast<std::size_t>(bottom - top) * w, 0.0f);
    std::vector<float> source(w + 2 * static_cast<std::size_t>(half), 0.0f);
    const int size = 2 * half + 1;
    for (int y = top; y < bottom; ++y) {
        const float* row = plane + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < width; ++x) source[x + half] = std::isnan(row[x]) ? 0.0f : row[x];
        float* filtered = scratch.data() + static_cast<std::size_t>(y - top) * w;
        for (int x = 0; x < width; ++x) {
            const float* window = source.data() + x;
            float sum = 0.0f;
            for (int i = 0; i < size; ++i) sum += horizontal[i] * window[i];
            filtered[x] = sum;
        }
    }
    for (int y = y_begin; y < y_end; ++y) {
        float* target = out + static_cast<std::size_t>(y - y_begin) * w;
        std::fill(target, target + w, 0.0f);
        for (int j = -half; j <= half; ++j) {
            if (y + j < top || y + j >= bottom) continue;
            const float weight = vertical[j + half];
            const float* filtered = scratch.data() + static_cast<std::size_t>(y + j - top) * w;
            for (int x = 0; x < width; ++x) target[x] += weight * filtered[x];
        }
    }
}
