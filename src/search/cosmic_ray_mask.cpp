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
    parallel_for_blocks(static_cast<std::size_t>(height - 2 * RING), ROW_BLOCK, [&](const work_block& block) {
        for (std::size_t row = block.begin; row < block.end; ++row) {
            const int y = static_cast<int>(row) + RING;
            for (int x = RING; x < width - RING; ++x) {
                const std::int32_t value = image.at(x, y);
                if (value < first_cut || !pixel_is_valid(value)) continue;
                double background = 0.0;
                if (!ring_median(image, x, y, background)) continue;
                const double above = value - background;
                const double across = 0.5 * (image.at(x - 1, y) + image.at(x + 1, y)) - background;
                const double along = 0.5 * (image.at(x, y - 1) + image.at(x, y + 1)) - background;
                const double beside = std::min(across, along);
                const double excess = above - beside / neighbour_share;
                double peak_variance = noise * noise, beside_variance = 0.5 * noise * noise;
                if (gain > 0.0) {
                    peak_variance += std::max(above, 0.0) / gain;
                    beside_variance += 0.5 * std::max(beside, 0.0) / gain;
                }
                const double spread =
                    std::sqrt(peak_variance + beside_variance / (neighbour_share * neighbour_share));
                if (!(excess > settings.threshold_sigma * spread)) continue;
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
