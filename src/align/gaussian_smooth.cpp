#include "align/gaussian_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// One kernel entry with a weight that is not zero, as an offset into the
// source's pixel array.
struct kernel_term {
    std::ptrdiff_t offset;
    double weight;
};

}  // namespace

void gaussian_smooth(const image_record& source, image_record& destination, double sigma, int half_width) {
    if (&source == &destination) {
        // Smoothing in place would overwrite pixels that later windows read.
        const image_record copy = source;
        gaussian_smooth(copy, destination, sigma, half_width);
        return;
    }
    const int width = std::max(source.width, 0);
    const int height = std::max(source.height, 0);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    destination.width = width;
    destination.height = height;
    destination.pixels.assign(count, BLANK_VALUE);
    if (source.pixels.size() < count) return;

    const int b = std::clamp(half_width, 0, GAUSSIAN_MAX_HALF_WIDTH);

    // The weights, window rows outer and columns inner. The centre weight is
    // exp(0) = 1 whatever sigma is, so a vanishing sigma gives the centre
    // alone instead of 0 / 0.
    const double two_sigma_squared = 2.0 * sigma * sigma;
    double norm = 0.0;
    std::vector<kernel_term> terms;
    for (int dy = -b; dy <= b; ++dy) {
        for (int dx = -b; dx <= b; ++dx) {
            double weight = 1.0;
            if (dx != 0 || dy != 0) {
                weight = std::exp(-static_cast<double>(dx * dx + dy * dy) / two_sigma_squared);
                if (std::isnan(weight)) weight = 0.0;
            }
            norm += weight;
            // A zero weight adds exactly nothing to the sum, so leaving it
            // out changes no result; at the alignment run's width only the
            // centre remains.
            if (weight != 0.0) terms.push_back({static_cast<std::ptrdiff_t>(dy) * width + dx, weight});
        }
    }

    // Pixels whose window stays clear of the left and top edges and of the
    // last column and row.
    const std::int32_t* pixels = source.pixels.data();
    for (int y = b; y + b < height - 1; ++y) {
        for (int x = b; x + b < width - 1; ++x) {
            const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(y) * width + x;
            bool blank = false;
            for (int dy = -b; dy <= b && !blank; ++dy) {
                const std::int32_t* row = pixels + centre + static_cast<std::ptrdiff_t>(dy) * width;
                for (int dx = -b; dx <= b; ++dx) {
                    if (row[dx] == BLANK_VALUE) {
                        blank = true;
                        break;
                    }
                }
            }
            if (blank) continue;
            double acc = 0.0;
            for (const kernel_term& term : terms) acc += pixels[centre + term.offset] * term.weight;
            destination.pixels[centre] = static_cast<std::int32_t>(acc / norm);
        }
    }
}
