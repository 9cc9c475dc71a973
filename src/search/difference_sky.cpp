// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/difference_sky.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/parallel_blocks.h"
#include "search/psf_stamp_fit.h"

namespace {

constexpr int SAMPLE_STEP = 2;
constexpr double CLIP_IN_DEVIATIONS = 3.0;
constexpr int CLIP_ROUNDS = 5;

// Takes its own copy, since nth_element reorders it and the residuals must stay in step with their
// blocks. The input must not be empty. An even count gives the upper of the two middle values: of
// 4, the third smallest.
double median_of(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// The median of the values within CLIP_IN_DEVIATIONS robust deviations of
// the last such median, in rounds: the pixels of sources, all on one side,
// drop out, where a plain median would still be pulled by the share of the
// block they cover.
double clipped_median(std::vector<double>& values) {
    // The caller's vector is the working space here: it comes back reordered by no one but
    // shortened to the values kept.
    double middle = median_of(values);
    for (int round = 0; round < CLIP_ROUNDS && values.size() > 2; ++round) {
        std::vector<double> deviations(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) deviations[i] = std::fabs(values[i] - middle);
        // 1.4826 turns a median absolute deviation into a Gaussian sigma. For 0, 1, 2, 3, 100 the
        // median is 2 and the median deviation 1, so the limit is about 4.45 and 100 drops out;
        // the next round drops nothing and 2 is returned.
        const double limit = CLIP_IN_DEVIATIONS * 1.4826 * median_of(deviations);
        std::size_t kept = 0;
        for (double value : values)
            if (std::fabs(value - middle) <= limit) values[kept++] = value;
        // Stops when nothing was dropped or fewer than 3 values would remain; middle then still
        // holds the last accepted median.
        if (kept < 3 || kept == values.size()) break;
        values.resize(kept);
        middle = median_of(values);
    }
    return middle;
}

// x and y are the block's centre in pixels, which falls on a half pixel where the side is even.
struct block_level {
    double x = 0.0, y = 0.0, level = 0.0;
};

// Least squares of the levels on the spatial weights (at most six unknowns),
// by Gaussian elimination with partial pivoting; false where singular.
bool fit_surface(const std::vector<block_level>& blocks, const std::vector<bool>& used, int order, int width,
                 int height, std::vector<double>& components) {
    const int n = static_cast<int>(spatial_weights(order, 0, 0, 1, 1).size());
    // The normal equations as n rows of n + 1 columns, the last column being the right-hand side.
    std::vector<double> a(static_cast<std::size_t>(n) * (n + 1), 0.0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!used[b]) continue;
        const std::vector<double> w = spatial_weights(order, blocks[b].x, blocks[b].y, width, height);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i) * (n + 1) + j] += w[i] * w[j];
            a[static_cast<std::size_t>(i) * (n + 1) + n] += w[i] * blocks[b].level;
        }
    }
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[static_cast<std::size_t>(r) * (n + 1) + c]) >
                std::fabs(a[static_cast<std::size_t>(pivot) * (n + 1) + c]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot also counts as singular.
        if (!(std::fabs(a[static_cast<std::size_t>(pivot) * (n + 1) + c]) > 1e-12)) return false;
        for (int k = 0; k <= n; ++k)
            std::swap(a[static_cast<std::size_t>(c) * (n + 1) + k], a[static_cast<std::size_t>(pivot) * (n + 1) + k]);
        // Clears the column above the pivot as well as below it, so the matrix ends diagonal and
        // each unknown is a single division, with no back substitution.
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[static_cast<std::size_t>(r) * (n + 1) + c] / a[static_cast<std::size_t>(c) * (n + 1) + c];
            for (int k = c; k <= n; ++k) a[static_cast<std::size_t>(r) * (n + 1) + k] -= f * a[static_cast<std::size_t>(c) * (n + 1) + k];
        }
    }
    components.resize(n);
    for (int i = 0; i < n; ++i)
        components[i] = a[static_cast<std::size_t>(i) * (n + 1) + n] / a[static_cast<std::size_t>(i) * (n + 1) + i];
    return true;
}

}  // namespace

// An unmeasured sky reads as level 0.
double difference_sky::at(int x, int y, int width, int height) const {
    if (!measured || components.empty()) return 0.0;
    // The weights as spatial_weights gives them, without its vector.
    const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
    // In a frame 101 px wide the centre is 50, so x = 0 gives -1 and x = 100 gives 1. An axis one
    // pixel long gives 0 instead of dividing by zero.
    const double u = cx > 0.0 ? (x - cx) / cx : 0.0, v = cy > 0.0 ? (y - cy) / cy : 0.0;
    double sum = components[0];
    // The component count selects the terms: 1, 3 or 6 for orders 0, 1 and 2. Their sequence must
    // match spatial_weights, which the fit used.
    if (components.size() >= 3) sum += u * components[1] + v * components[2];
    if (components.size() >= 6) sum += u * u * components[3] + u * v * components[4] + v * v * components[5];
    return sum;
}

difference_sky measure_difference_sky(const std::vector<float>& difference, int width, int height, int block,
                                      int spatial_order) {
    difference_sky sky;
    sky.spatial_order = std::clamp(spatial_order, 0, 2);
    if (width <= 0 || height <= 0 || block <= 0 || difference.size() != static_cast<std::size_t>(width) * height)
        return sky;
    // Rounded up, so partial blocks at the right and bottom edges count too: width 100 with block
    // 32 gives 4 columns, the last 4 px wide.
    const int columns = (width + block - 1) / block, rows = (height + block - 1) / block;
    const std::size_t count = static_cast<std::size_t>(columns) * rows;
    std::vector<block_level> levels(count);
    // Chars, not vector<bool>, whose packed bits would make parallel writes to neighbouring blocks
    // collide.
    std::vector<char> measured(count, 0);
    parallel_for_blocks(count, 8, [&](const work_block& work) {
        std::vector<double> values;
        for (std::size_t b = work.begin; b < work.end; ++b) {
            const int x0 = static_cast<int>(b % columns) * block, y0 = static_cast<int>(b / columns) * block;
            const int x1 = std::min(width, x0 + block), y1 = std::min(height, y0 + block);
            values.clear();
            std::size_t samples = 0;
            for (int y = y0; y < y1; y += SAMPLE_STEP) {
                for (int x = x0; x < x1; x += SAMPLE_STEP, ++samples) {
                    const float v = difference[static_cast<std::size_t>(y) * width + x];
                    if (std::isfinite(v)) values.push_back(v);
                }
            }
            // A full 64 px block has 1024 samples and needs 256 finite ones.
            if (values.empty() || 4 * values.size() < samples) continue;
            levels[b] = {0.5 * (x0 + x1 - 1), 0.5 * (y0 + y1 - 1), clipped_median(values)};
            measured[b] = 1;
        }
    });
    // Gathered in index order after the parallel pass, so the fit's input does not depend on
    // scheduling.
    std::vector<block_level> blocks;
    for (std::size_t b = 0; b < count; ++b)
        if (measured[b]) blocks.push_back(levels[b]);
    auto unknowns = [](int order) { return static_cast<int>(spatial_weights(order, 0, 0, 1, 1).size()); };
    // Too few blocks for the surface: a lower order, down to a constant.
    while (sky.spatial_order > 0 && static_cast<int>(blocks.size()) < unknowns(sky.spatial_order) + 2) --sky.spatial_order;
    if (static_cast<int>(blocks.size()) < unknowns(sky.spatial_order) + 2) return sky;
    std::vector<bool> used(blocks.size(), true);
    std::vector<double> components;
    if (!fit_surface(blocks, used, sky.spatial_order, width, height, components)) return sky;
    sky.components = components;
    // Must be set, with the components, before the residuals are taken, because at() returns 0
    // until then.
    sky.measured = true;
    sky.blocks_used = static_cast<int>(blocks.size());
    std::vector<double> residuals(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        residuals[b] = std::fabs(blocks[b].level - sky.at(static_cast<int>(blocks[b].x), static_cast<int>(blocks[b].y),
                                                          width, height));
    }
    const double spread = 1.4826 * median_of(residuals);
    int kept = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        used[b] = residuals[b] <= CLIP_IN_DEVIATIONS * spread;
        kept += used[b];
    }
    // The refit replaces the first surface only if enough blocks survive and it can be solved;
    // otherwise the first fit and its block count stand.
    if (kept >= unknowns(sky.spatial_order) + 2 && fit_surface(blocks, used, sky.spatial_order, width, height, components)) {
        sky.components = components;
        sky.blocks_used = kept;
    }
    return sky;
}

void subtract_difference_sky(std::vector<float>& difference, int width, int height, const difference_sky& sky) {
    // An unmeasured sky or a size mismatch leaves the difference untouched.
    if (!sky.measured || difference.size() != static_cast<std::size_t>(width) * height) return;
    parallel_for_blocks(static_cast<std::size_t>(height), 64, [&](const work_block& work) {
        std::vector<float> row(width);
        for (std::size_t y = work.begin; y < work.end; ++y) {
            for (int x = 0; x < width; ++x) row[x] = static_cast<float>(sky.at(x, static_cast<int>(y), width, height));
            float* values = difference.data() + y * width;
            for (int x = 0; x < width; ++x) values[x] -= row[x];  // NaN stays NaN
        }
    });
}
