// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/difference_psf.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double FWHM_PER_SIGMA = 2.3548200450309493;
constexpr int RING_WIDTH = 3;  // px of the sky ring outside the stamp's radius

double median_of(std::vector<double>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// Catmull-Rom weights of the four samples about a point at fraction t past
// the second: exact for a cubic, and unlike a bilinear blend it keeps a
// sampled profile's peak, so a fit at a sub-pixel centre keeps its flux.
void cubic_weights(double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = 0.5 * (-t3 + 2 * t2 - t);
    w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    w[3] = 0.5 * (t3 - t2);
}

// The value at (x, y) of samples read by value(ix, iy), bicubic.
template <typename Read>
double bicubic(double x, double y, const Read& value) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double wx[4], wy[4];
    cubic_weights(x - x0, wx);
    cubic_weights(y - y0, wy);
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) {
        double row = 0.0;
        for (int i = 0; i < 4; ++i) row += wx[i] * value(x0 - 1 + i, y0 - 1 + j);
        sum += wy[j] * row;
    }
    return sum;
}

// The offset of a peak from the middle of three samples (-0.5 to 0.5), by a
// parabola through their logarithms (exact for a Gaussian).
double peak_offset(double left, double middle, double right) {
    if (!(left > 0 && middle > 0 && right > 0)) return 0.0;
    const double a = std::log(left), b = std::log(middle), c = std::log(right);
    const double curvature = a - 2 * b + c;
    if (!(curvature < 0)) return 0.0;
    return std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
}

// Zero outside the radius and below 0, then normalised to sum 1; empty when
// nothing positive is left.
void finish(difference_psf& psf) {
    const int side = 2 * psf.radius + 1;
    double sum = 0.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            float& v = psf.values[static_cast<std::size_t>(y) * side + x];
            const double r = std::hypot(x - psf.radius, y - psf.radius);
            if (r > psf.radius + 0.5 || !(v > 0.0f)) v = 0.0f;
            sum += v;
        }
    }
    if (!(sum > 0.0)) {
        psf.values.clear();
        return;
    }
    for (float& v : psf.values) v = static_cast<float>(v / sum);
}

}  // namespace

int difference_psf_radius(double sigma) {
    return std::max(3, static_cast<int>(std::ceil(2.0 * FWHM_PER_SIGMA * sigma)));
}

difference_psf measure_difference_psf(const image_record& image, const std::vector<stamp_centre>& centres,
                                      double sigma, std::int32_t saturation_level, int max_stars) {
    difference_psf psf;
    if (!(sigma > 0.0) || image.width <= 0 || image.height <= 0) return psf;
    psf.radius = difference_psf_radius(sigma);
    const int r = psf.radius, outer = r + RING_WIDTH, side = 2 * r + 1;
    std::vector<std::vector<double>> stamps;
    std::vector<double> ring;
    for (const stamp_centre& c : centres) {
        if (static_cast<int>(stamps.size()) >= max_stars) break;
        if (c.x < outer || c.y < outer || c.x >= image.width - outer || c.y >= image.height - outer) continue;
        bool usable = true;
        ring.clear();
        for (int dy = -outer; dy <= outer && usable; ++dy) {
            for (int dx = -outer; dx <= outer; ++dx) {
                const std::int32_t v = image.at(c.x + dx, c.y + dy);
                if (!pixel_is_valid(v) || v >= saturation_level) {
                    usable = false;
                    break;
                }
                const double d = std::hypot(dx, dy);
                if (d > r + 0.5 && d <= outer + 0.5) ring.push_back(v);
            }
        }
        if (!usable || ring.empty()) continue;
        const double sky = median_of(ring);
        // Each stamp is resampled about the star's own sub-pixel centre, so
        // that the median is the PSF itself, not one blurred by the stars'
        // scattered places within their pixels.
        auto above_sky = [&](int x, int y) { return image.at(x, y) - sky; };
        const double cx = c.x + peak_offset(above_sky(c.x - 1, c.y), above_sky(c.x, c.y), above_sky(c.x + 1, c.y));
        const double cy = c.y + peak_offset(above_sky(c.x, c.y - 1), above_sky(c.x, c.y), above_sky(c.x, c.y + 1));
        std::vector<double> stamp(static_cast<std::size_t>(side) * side);
        double sum = 0.0;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const double v = bicubic(cx + dx, cy + dy, above_sky);
                stamp[static_cast<std::size_t>(dy + r) * side + dx + r] = v;
                if (std::hypot(dx, dy) <= r + 0.5) sum += v;
            }
        }
        if (!(sum > 0.0)) continue;
        for (double& v : stamp) v /= sum;
        stamps.push_back(std::move(stamp));
    }
    if (static_cast<int>(stamps.size()) < DIFFERENCE_PSF_MIN_STARS) return {};
    psf.stars = static_cast<int>(stamps.size());
    psf.values.resize(static_cast<std::size_t>(side) * side);
    std::vector<double> column(stamps.size());
    for (std::size_t p = 0; p < psf.values.size(); ++p) {
        for (std::size_t s = 0; s < stamps.size(); ++s) column[s] = stamps[s][p];
        psf.values[p] = static_cast<float>(median_of(column));
    }
    finish(psf);
    if (psf.values.empty()) return {};
    return psf;
}

difference_psf gaussian_difference_psf(double sigma) {
    difference_psf psf;
    const double s = std::max(sigma, 0.3);
    psf.radius = difference_psf_radius(s);
    const int side = 2 * psf.radius + 1;
    psf.values.resize(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x - psf.radius, dy = y - psf.radius;
            psf.values[static_cast<std::size_t>(y) * side + x] =
                static_cast<float>(std::exp(-0.5 * (dx * dx + dy * dy) / (s * s)));
        }
    }
    finish(psf);
    return psf;
}

double psf_value(const difference_psf& psf, double dx, double dy) {
    if (psf.values.empty()) return 0.0;
    const int side = 2 * psf.radius + 1;
    const double fx = dx + psf.radius, fy = dy + psf.radius;
    if (!(fx > -1.0 && fy > -1.0 && fx < side && fy < side)) return 0.0;
    auto v = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= side || y >= side) return 0.0;
        return psf.values[static_cast<std::size_t>(y) * side + x];
    };
    return bicubic(fx, fy, v);
}
