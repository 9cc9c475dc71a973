// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/cosmic_ray_mask.h"

#include <algorithm>
#include <cmath>

#include "platform/parallel_blocks.h"
#include "search/pixel_mask.h"

namespace {
constexpr std::size_t ROW_BLOCK = 64;
// The local background's ring, px out (Chebyshev distance): far enough that
// a star's own light there is about 1% of its peak.
constexpr int RING = 3;
constexpr int RING_PIXELS = 8 * RING;
// How far the fine structure about a pixel reaches: a 7 x 7 of 3 x 3 medians.
constexpr int FINE_REACH = 4;

// The median of the ring RING px out about (x, y); false where it holds an
// invalid pixel.
bool ring_median(const image_record& image, int x, int y, double& median) {
    std::int32_t ring[RING_PIXELS];
    int count = 0;
    for (int d = -RING; d <= RING; ++d) {
        ring[count++] = image.at(x + d, y - RING);
        ring[count++] = image.at(x + d, y + RING);
    }
    for (int d = -RING + 1; d <= RING - 1; ++d) {
        ring[count++] = image.at(x - RING, y + d);
        ring[count++] = image.at(x + RING, y + d);
    }
    for (int i = 0; i < count; ++i) {
        if (!pixel_is_valid(ring[i])) return false;
    }
    std::nth_element(ring, ring + count / 2, ring + count);
    median = ring[count / 2];
    return true;
}

// The Laplacian edge of (x, y): the image sampled twice as finely, each of
// the pixel's four quadrants 2 I minus the two neighbours it faces, negative
// parts dropped, the mean of the four. A hit's edges keep their full
// contrast here, where a star's smooth profile keeps only its curvature.
double laplacian_edge(const image_record& image, int x, int y) {
    const double centre = 2.0 * image.at(x, y);
    const double left = image.at(x - 1, y), right = image.at(x + 1, y);
    const double up = image.at(x, y - 1), down = image.at(x, y + 1);
    return 0.25 * (std::max(0.0, centre - left - up) + std::max(0.0, centre - right - up) +
                   std::max(0.0, centre - left - down) + std::max(0.0, centre - right - down));
}

template <typename T>
double median_of(T* values, int count) {
    std::nth_element(values, values + count / 2, values + count);
    return values[count / 2];
}

// The 3 x 3 median of the image about (x, y).
double median3(const image_record& image, int x, int y) {
    std::int32_t values[9];
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) values[count++] = image.at(x + dx, y + dy);
    return median_of(values, count);
}

// Whether each pixel of the 3 x 3 about (x, y) is valid.
bool valid_about(const image_record& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!pixel_is_valid(image.at(x + dx, y + dy))) return false;
    return true;
}

// The largest ratio of Laplacian edge to fine structure (the 3 x 3 median
// above the local background) a Gaussian star of sigma star_sigma reaches
// at its peak pixel, over the centres within half a pixel of that pixel.
double star_edge_to_structure(double star_sigma) {
    double largest = 0.0;
    constexpr int STEPS = 5;
    for (int iy = 0; iy <= STEPS; ++iy)
        for (int ix = 0; ix <= iy; ++ix) {
            const double cx = 0.5 * ix / STEPS, cy = 0.5 * iy / STEPS;
            auto at = [&](int x, int y) {
                const double dx = x - cx, dy = y - cy;
                return std::exp(-0.5 * (dx * dx + dy * dy) / (star_sigma * star_sigma));
            };
            const double centre = 2.0 * at(0, 0);
            const double edge = 0.25 * (std::max(0.0, centre - at(-1, 0) - at(0, -1)) +
                                        std::max(0.0, centre - at(1, 0) - at(0, -1)) +
                                        std::max(0.0, centre - at(-1, 0) - at(0, 1)) +
                                        std::max(0.0, centre - at(1, 0) - at(0, 1)));
            double values[9];
            int count = 0;
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x) values[count++] = at(x, y);
            const double structure = median_of(values, count);
            if (structure > 0.0) largest = std::max(largest, edge / structure);
        }
    return largest;
}
// A peak whose lower pair of axis neighbours holds less light than the
// sharpest star allows beside it, beyond the noise of that comparison.
bool point_hit(const image_record& image, int x, int y, double above, double background, double neighbour_share,
               double noise, double gain, const sharp_hit_settings& settings) {
    const double across = 0.5 * (image.at(x - 1, y) + image.at(x + 1, y)) - background;
    const double along = 0.5 * (image.at(x, y - 1) + image.at(x, y + 1)) - background;
    const double beside = std::min(across, along);
    const double excess = above - beside / neighbour_share;
    double peak_variance = noise * noise, beside_variance = 0.5 * noise * noise;
    if (gain > 0.0) {
        peak_variance += std::max(above, 0.0) / gain;
        beside_variance += 0.5 * std::max(beside, 0.0) / gain;
    }
    const double spread = std::sqrt(peak_variance + beside_variance / (neighbour_share * neighbour_share));
    return excess > settings.threshold_sigma * spread;
}

// A pixel of a hit or a short track: a Laplacian edge beyond the noise and
// more than edge_limit times the fine structure about it, which a star's
// peak holds about half its light in and a hit of up to three pixels in a
// row or a diagonal nearly none. The fine structure is the 3 x 3 median
// above the 7 x 7 median of those medians, which follows a star's flank or
// a galaxy's slope.
bool edge_hit(const image_record& image, int x, int y, double background, double edge_limit, double noise,
              double gain, const sharp_hit_settings& settings) {
    if (x < FINE_REACH || y < FINE_REACH || x >= image.width - FINE_REACH || y >= image.height - FINE_REACH ||
        !valid_about(image, x, y))
        return false;
    const double edge = laplacian_edge(image, x, y);
    const double own = median3(image, x, y);
    double variance = noise * noise;
    if (gain > 0.0) variance += std::max(own - background, 0.0) / gain;
    // 2 I less two neighbours, averaged over the four quadrants: about
    // 5 times the pixel's variance.
    if (!(edge > settings.threshold_sigma * std::sqrt(5.0 * variance))) return false;
    double medians[49];
    int count = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) medians[count++] = median3(image, x + dx, y + dy);
    const double structure = own - median_of(medians, count);
    return structure <= 0.0 || edge > edge_limit * structure;
}
}  // namespace

std::vector<std::uint8_t> sharp_hits(const image_record& image, double star_sigma, double sky_noise, double gain,
                                     const image_record* other, const sharp_hit_settings& settings) {
    const int width = image.width, height = image.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> seeds(pixels, 0);
    if (other != nullptr && (other->width != width || other->height != height || other->pixels.size() < pixels)) {
        other = nullptr;
    }
    if (image.pixels.size() < pixels || width <= 2 * RING || height <= 2 * RING || !(star_sigma > 0.0)) return seeds;
    const double sharpest = settings.sharpest_star_share * star_sigma;
    // The lowest share of a star's peak its axis neighbours can hold.
    const double neighbour_share = std::exp(-0.5 / (sharpest * sharpest));
    const double noise = sky_noise > 0.0 ? sky_noise : 1.0;
    const double first_cut = image.sky_level + settings.threshold_sigma * noise;
    const double edge_limit = settings.edge_margin * star_edge_to_structure(sharpest);
    parallel_for_blocks(static_cast<std::size_t>(height - 2 * RING), ROW_BLOCK, [&](const work_block& block) {
        for (std::size_t row = block.begin; row < block.end; ++row) {
            const int y = static_cast<int>(row) + RING;
            for (int x = RING; x < width - RING; ++x) {
                const std::int32_t value = image.at(x, y);
                if (value < first_cut || !pixel_is_valid(value)) continue;
                double background = 0.0;
                if (!ring_median(image, x, y, background)) continue;
                const double above = value - background;
                if (!point_hit(image, x, y, above, background, neighbour_share, noise, gain, settings) &&
                    !edge_hit(image, x, y, background, edge_limit, noise, gain, settings))
                    continue;
                if (other != nullptr) {
                    // A star is in both images; a hit in one only.
                    double other_background = 0.0;
                    if (!ring_median(*other, x, y, other_background)) continue;
                    double other_peak = other->at(x, y);
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) other_peak = std::max<double>(other_peak, other->at(x + dx, y + dy));
                    if (other_peak - other_background > settings.counterpart_share * above) continue;
                }
                seeds[static_cast<std::size_t>(y) * width + x] = 1;
            }
        }
    });
    return grow_mask(seeds, width, height, 1);
}
