// SPDX-License-Identifier: GPL-3.0-or-later
// The peak scan runs over fixed blocks of rows in parallel; the merge runs
// once over the few peaks, strongest first, with a grid of cells so that each
// peak looks only at its neighbourhood.
#include "search/significance_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "platform/parallel_blocks.h"

namespace {

constexpr std::size_t ROWS_PER_BLOCK = 32;

// True when the pixel at (x, y), of value v (sign-corrected as s * value),
// stands above every neighbour: strictly above those earlier in the rows, at
// least level with those after, so that of a flat top only the first counts.
bool is_extreme(const half_plane& plane, int width, int height, int x, int y, int sign) {
    const float v = sign * plane[static_cast<std::size_t>(y) * width + x];
    for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
            const float n = sign * plane[static_cast<std::size_t>(ny) * width + nx];
            if (std::isnan(n)) continue;
            const bool earlier = dy < 0 || (dy == 0 && dx < 0);
            if (earlier ? n >= v : n > v) return false;
        }
    }
    return true;
}

bool stronger(const significance_peak& a, const significance_peak& b) {
    const float ma = std::fabs(a.significance), mb = std::fabs(b.significance);
    if (ma != mb) return ma > mb;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

}  // namespace

std::vector<significance_peak> significance_peaks(const half_plane& significance, int width, int height,
                                                  double threshold, double merge_radius,
                                                  const significance_level& level) {
    if (width <= 0 || height <= 0 || significance.size() != static_cast<std::size_t>(width) * height) return {};
    const float limit = static_cast<float>(threshold);
    const std::size_t rows = static_cast<std::size_t>(height);
    std::vector<std::vector<significance_peak>> found(block_count(rows, ROWS_PER_BLOCK));
    parallel_for_blocks(rows, ROWS_PER_BLOCK, [&](const work_block& block) {
        std::vector<significance_peak>& out = found[block.index];
        std::vector<float> row_level(static_cast<std::size_t>(width));
        for (std::size_t y = block.begin; y < block.end; ++y) {
            for (int x = 0; x < width; ++x) row_level[x] = static_cast<float>(level.at(x, static_cast<int>(y)));
            for (int x = 0; x < width; ++x) {
                const float raw = significance[y * width + x];
                const float v = raw - row_level[x];
                // NaN fails both comparisons.
                const int sign = v >= limit ? 1 : (v <= -limit ? -1 : 0);
                if (sign == 0) continue;
                if (is_extreme(significance, width, height, x, static_cast<int>(y), sign))
                    out.push_back({x, static_cast<int>(y), sign, raw});
            }
        }
    });
    std::vector<significance_peak> peaks;
    for (const auto& block : found) peaks.insert(peaks.end(), block.begin(), block.end());
    std::sort(peaks.begin(), peaks.end(), stronger);

    // Keep a peak unless a stronger one of its sign, already kept, lies within
    // the merge radius; kept peaks are filed in cells of that size.
    const double cell = std::max(1.0, merge_radius);
    const double radius_squared = merge_radius * merge_radius;
    auto key = [](long long cx, long long cy) { return (cx << 32) ^ (cy & 0xffffffffLL); };
    std::unordered_map<long long, std::vector<std::size_t>> cells;
    std::vector<significance_peak> kept;
    for (const significance_peak& peak : peaks) {
        const long long cx = static_cast<long long>(std::floor(peak.x / cell));
        const long long cy = static_cast<long long>(std::floor(peak.y / cell));
        bool merged = false;
        for (long long i = cx - 1; i <= cx + 1 && !merged; ++i) {
            for (long long j = cy - 1; j <= cy + 1 && !merged; ++j) {
                const auto it = cells.find(key(i, j));
                if (it == cells.end()) continue;
                for (std::size_t k : it->second) {
                    const significance_peak& other = kept[k];
                    const double dx = other.x - peak.x, dy = other.y - peak.y;
                    if (other.sign == peak.sign && dx * dx + dy * dy <= radius_squared) {
                        merged = true;
                        break;
                    }
                }
            }
        }
        if (merged) continue;
        cells[key(cx, cy)].push_back(kept.size());
        kept.push_back(peak);
    }
    return kept;
}
