// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/significance_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/parallel_blocks.h"

namespace {

// Applied along both axes, so about a quarter of the pixels is read: 1024 values for a full 64 px
// block instead of 4096.
constexpr int SAMPLE_STEP = 2;

// Reorders values in place and needs at least one. An even count gives the upper of the two middle
// values: 3 for {1, 2, 3, 4}.
float median_of(std::vector<float>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

}  // namespace

double significance_level::at(int x, int y) const {
    // A default level has block 0, so this return also keeps the division below from running on
    // it.
    if (columns <= 0 || rows <= 0 || medians.size() != static_cast<std::size_t>(columns) * rows) return 0.0;
    // Block i's centre is at (i + 0.5) block px.
    const double u = std::clamp((x + 0.5) / block - 0.5, 0.0, columns - 1.0);
    // With block 10, y = 12 gives v = 0.75, a quarter of row 0 and three quarters of row 1; y = 3
    // gives -0.15, held at 0.
    const double v = std::clamp((y + 0.5) / block - 0.5, 0.0, rows - 1.0);
    const int i0 = std::min(static_cast<int>(u), columns - 1), j0 = std::min(static_cast<int>(v), rows - 1);
    // In the last column or row both indices coincide, so the blend never reads past the grid.
    const int i1 = std::min(i0 + 1, columns - 1), j1 = std::min(j0 + 1, rows - 1);
    const double fu = u - i0, fv = v - j0;
    auto m = [&](int i, int j) { return static_cast<double>(medians[static_cast<std::size_t>(j) * columns + i]); };
    return (1 - fv) * ((1 - fu) * m(i0, j0) + fu * m(i1, j0)) + fv * ((1 - fu) * m(i0, j1) + fu * m(i1, j1));
}

significance_level measure_significance_level(const half_plane& significance, int width, int height,
                                              int block) {
    significance_level level;
    if (width <= 0 || height <= 0 || block <= 0 || significance.size() != static_cast<std::size_t>(width) * height)
        return level;
    level.block = block;
    // Rounded up so that a partial block covers the remainder: width 100 with block 64 gives 2
    // columns, the second 36 px wide.
    level.columns = (width + block - 1) / block;
    level.rows = (height + block - 1) / block;
    const std::size_t count = static_cast<std::size_t>(level.columns) * level.rows;
    std::vector<float> medians(count, 0.0f);
    // One char per block, since threads write neighbouring entries at once and the packed bits of
    // vector<bool> would share bytes.
    std::vector<char> measured(count, 0);
    parallel_for_blocks(count, 8, [&](const work_block& work) {
        std::vector<float> values;
        for (std::size_t b = work.begin; b < work.end; ++b) {
            const int x0 = static_cast<int>(b % level.columns) * block, y0 = static_cast<int>(b / level.columns) * block;
            const int x1 = std::min(width, x0 + block), y1 = std::min(height, y0 + block);
            values.clear();
            std::size_t samples = 0;
            for (int y = y0; y < y1; y += SAMPLE_STEP) {
                for (int x = x0; x < x1; x += SAMPLE_STEP, ++samples) {
                    const float v = significance[static_cast<std::size_t>(y) * width + x];
                    if (std::isfinite(v)) values.push_back(v);
                }
            }
            // samples counts the non-finite pixels too: of 1024, 256 finite values are enough and
            // 255 are not.
            if (values.empty() || 4 * values.size() < samples) continue;
            medians[b] = median_of(values);
            measured[b] = 1;
        }
    });
    std::vector<float> good;
    for (std::size_t b = 0; b < count; ++b)
        if (measured[b]) good.push_back(medians[b]);
    if (good.empty()) return significance_level{};
    // Each measured block weighs the same here, however many finite values it had.
    const float fallback = median_of(good);
    for (std::size_t b = 0; b < count; ++b)
        if (!measured[b]) medians[b] = fallback;
    level.medians = std::move(medians);
    return level;
}
