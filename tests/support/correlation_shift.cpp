// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/correlation_shift.h"

#include <cmath>
#include <vector>

#include "support/frame_filters.h"

// Measures how far two frames are shifted against each other, to a fraction of a pixel. Each frame
// is first prepared: pixels that are not positive become NaN, a median removes single hot pixels
// before smoothing could spread them, and the block sky is subtracted so that a common background
// does not dominate the products. The prepared frames are then compared at whole-pixel shifts
// around the rough guess, and a quadratic surface through the best cell and its neighbours gives
// the fraction. Both frames should be prepared with the same settings.
correlation_frame prepare_for_correlation(const pixel_frame& frame, const correlation_settings& settings) {
    pixel_frame clean = frame;
    for (double& v : clean.values)
        if (!(v > 0)) v = std::nan("");
    clean = median_3x3(clean);
    const pixel_frame sky = sky_map(clean, settings.background_block);
    for (std::size_t i = 0; i < clean.values.size(); ++i) clean.values[i] -= sky.values[i];
    return {gaussian_smooth(clean, settings.smoothing)};
}

namespace {

// Mean product of the overlapping finite pixels at the whole-pixel shift.
double correlation_at(const pixel_frame& t, const pixel_frame& s, int dx, int dy) {
    double sum = 0;
    long count = 0;
    // The bounds keep both pixels inside their frames: dx = 3 stops x 3 short of the template's
    // width, dx = -3 starts x at 3.
    for (int y = std::max(0, -dy); y < std::min(s.height, t.height - dy); ++y) {
        for (int x = std::max(0, -dx); x < std::min(s.width, t.width - dx); ++x) {
            const double product = t.at(x + dx, y + dy) * s.at(x, y);
            if (std::isfinite(product)) {
                sum += product;
                ++count;
            }
        }
    }
    // A mean, not a sum, so that shifts with a smaller overlap compare fairly with the others.
    return count > 0 ? sum / count : 0.0;
}

}  // namespace

std::optional<correlation_shift> correlate_shift(const correlation_frame& template_frame,
                                                 const correlation_frame& subject_frame, double rough_dx,
                                                 double rough_dy, const correlation_settings& settings) {
    const int cx = static_cast<int>(std::lround(rough_dx)), cy = static_cast<int>(std::lround(rough_dy));
    const int n = settings.search;
    std::vector<double> grid(static_cast<std::size_t>(2 * n + 1) * (2 * n + 1));
    auto cell = [&](int i, int j) -> double& { return grid[static_cast<std::size_t>(j + n) * (2 * n + 1) + i + n]; };
    int best_i = 0, best_j = 0;
    for (int j = -n; j <= n; ++j) {
        for (int i = -n; i <= n; ++i) {
            cell(i, j) = correlation_at(template_frame.smoothed, subject_frame.smoothed, cx + i, cy + j);
            if (cell(i, j) > cell(best_i, best_j)) {
                best_i = i;
                best_j = j;
            }
        }
    }
    // A best cell on the border lacks some of the neighbours the fit reads, and the true peak may
    // lie outside the square.
    if (std::abs(best_i) == n || std::abs(best_j) == n) return std::nullopt;
    // c(u, v) = a + b u + c v + d u^2 + e v^2 + f u v by least squares on the
    // 3 x 3 cells; its stationary point is the peak.
    double b = 0, c = 0, d = 0, e = 0, f = 0;
    // The terms are orthogonal over the nine cells, so each coefficient is a plain weighted sum.
    // The divisors are the sums of the squared weights: 6 for u, 2 for u * u - 2/3 and 4 for u *
    // v.
    for (int v = -1; v <= 1; ++v) {
        for (int u = -1; u <= 1; ++u) {
            const double value = cell(best_i + u, best_j + v);
            b += value * u / 6;
            c += value * v / 6;
            d += value * (u * u - 2.0 / 3) / 2;
            e += value * (v * v - 2.0 / 3) / 2;
            f += value * u * v / 4;
        }
    }
    const double determinant = 4 * d * e - f * f;
    // Only a surface that curves down in every direction has a maximum; a saddle, a trough or a
    // flat patch gives no shift.
    if (!(d < 0 && determinant > 0)) return std::nullopt;
    // Solves 2du + fv = -b and fu + 2ev = -c. With f = 0, b = 0.2 and d = -0.5, u is 0.2.
    const double u = (f * c - 2 * e * b) / determinant, v = (f * b - 2 * d * c) / determinant;
    return correlation_shift{cx + best_i + u, cy + best_j + v};
}
