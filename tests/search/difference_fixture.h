// SPDX-License-Identifier: GPL-3.0-or-later
// PSF-matched differences made by hand for the candidate tests: Gaussian
// noise of a known level from a fixed seed, sources added as sampled
// Gaussians, and the significance computed as the search expects it (the
// difference filtered with the PSF over the noise so filtered).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "image/image_record.h"
#include "search/psf_matched_difference.h"

namespace difference_fixture {

constexpr double PI = 3.14159265358979323846;

inline std::size_t index(const psf_matched_difference& d, int x, int y) {
    return static_cast<std::size_t>(y) * d.width + x;
}

// A width x height difference of pure noise of standard deviation noise,
// with that noise in its noise plane; significance not yet computed.
inline psf_matched_difference noise_difference(int width, int height, double psf_sigma, double noise,
                                               std::uint32_t seed) {
    psf_matched_difference d;
    d.width = width;
    d.height = height;
    d.psf_sigma = psf_sigma;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    d.difference.resize(n);
    d.noise.assign(n, static_cast<float>(noise));
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, static_cast<float>(noise));
    for (float& v : d.difference) v = normal(generator);
    return d;
}

// Adds a Gaussian source of the given total flux (negative: lost light),
// sampled at pixel centres, with axes sigma_x and sigma_y along x and y.
inline void add_source(psf_matched_difference& d, double cx, double cy, double flux, double sigma_x,
                       double sigma_y) {
    const int r = static_cast<int>(std::ceil(5 * std::max(sigma_x, sigma_y)));
    const double norm = flux / (2 * PI * sigma_x * sigma_y);
    for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y) {
        for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
            if (x < 0 || y < 0 || x >= d.width || y >= d.height) continue;
            const double dx = (x - cx) / sigma_x, dy = (y - cy) / sigma_y;
            d.difference[index(d, x, y)] += static_cast<float>(norm * std::exp(-0.5 * (dx * dx + dy * dy)));
        }
    }
}

inline void add_point_source(psf_matched_difference& d, double cx, double cy, double flux) {
    add_source(d, cx, cy, flux, d.psf_sigma, d.psf_sigma);
}

// The flux that gives a point source the S/N snr on noise of the given level:
// the PSF fit's error is noise * sqrt(4 pi) * sigma.
inline double flux_for_snr(double snr, double noise, double psf_sigma) {
    return snr * noise * std::sqrt(4 * PI) * psf_sigma;
}

// One pass of a separable filter along rows (along_x) or columns; NaN counts as 0.
inline std::vector<double> filter_pass(const std::vector<double>& in, int width, int height,
                                       const std::vector<double>& taps, bool along_x) {
    const int r = static_cast<int>(taps.size() / 2);
    std::vector<double> out(in.size(), 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int k = -r; k <= r; ++k) {
                const int sx = along_x ? x + k : x, sy = along_x ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                const double v = in[static_cast<std::size_t>(sy) * width + sx];
                if (std::isfinite(v)) sum += taps[k + r] * v;
            }
            out[static_cast<std::size_t>(y) * width + x] = sum;
        }
    }
    return out;
}

// significance = (difference * PSF) / sqrt(noise^2 * PSF^2), NaN where the
// difference is NaN.
inline void compute_significance(psf_matched_difference& d) {
    const double s = d.psf_sigma;
    const int r = static_cast<int>(std::ceil(4 * s));
    std::vector<double> taps, squares;
    for (int k = -r; k <= r; ++k) {
        const double t = std::exp(-0.5 * k * k / (s * s)) / (std::sqrt(2 * PI) * s);
        taps.push_back(t);
        squares.push_back(t * t);
    }
    std::vector<double> values(d.difference.begin(), d.difference.end()), variances(d.noise.size());
    for (std::size_t i = 0; i < d.noise.size(); ++i)
        variances[i] = std::isfinite(d.difference[i]) ? static_cast<double>(d.noise[i]) * d.noise[i] : 0.0;
    const auto filtered = filter_pass(filter_pass(values, d.width, d.height, taps, true), d.width, d.height, taps, false);
    const auto variance =
        filter_pass(filter_pass(variances, d.width, d.height, squares, true), d.width, d.height, squares, false);
    d.significance.assign(d.difference.size(), NAN);
    for (std::size_t i = 0; i < d.difference.size(); ++i)
        if (std::isfinite(d.difference[i]) && variance[i] > 0)
            d.significance.set(i, static_cast<float>(filtered[i] / std::sqrt(variance[i])));
}

// Marks a pixel as masked in every plane of the difference.
inline void mask_pixel(psf_matched_difference& d, int x, int y) {
    d.difference[index(d, x, y)] = NAN;
    d.noise.set(index(d, x, y), NAN);
}

// A flat frame of the given size (a sky of 1000 ADU), for the subject or the
// aligned template.
inline image_record flat_image(int width, int height, std::int32_t level = 1000) {
    image_record image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, level);
    return image;
}

}  // namespace difference_fixture
