// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/gaussian_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/large_buffer.h"
#include "platform/parallel_blocks.h"

namespace {

// One kernel entry with a weight that is not zero, as an offset into the
// source's pixel array.
struct kernel_term {
    std::ptrdiff_t offset;
    double weight;
};

// Rows a block of the smoothing covers, at least.
constexpr std::size_t ROWS_PER_BLOCK = 16;

// The kernel's entries with a weight that is not zero, window rows outer and
// columns inner, as offsets into rows width pixels apart; norm is set to the
// sum of all weights. The centre weight is exp(0) = 1 whatever sigma is, so
// a vanishing sigma gives the centre alone instead of 0 / 0.
std::vector<kernel_term> kernel_terms(double sigma, int b, int width, double& norm) {
    const double two_sigma_squared = 2.0 * sigma * sigma;
    norm = 0.0;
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
    return terms;
}

}  // namespace

bool gaussian_keeps_centre_only(double sigma, int half_width) {
    double norm = 0.0;
    return kernel_terms(sigma, std::clamp(half_width, 0, GAUSSIAN_MAX_HALF_WIDTH), 1, norm).size() == 1;
}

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
    assign_large(destination.pixels, count, BLANK_VALUE);
    if (source.pixels.size() < count) return;

    const int b = std::clamp(half_width, 0, GAUSSIAN_MAX_HALF_WIDTH);
    double norm = 0.0;
    const std::vector<kernel_term> terms = kernel_terms(sigma, b, width, norm);

    // Pixels whose window stays clear of the left and top edges and of the
    // last column and row: x and y from b to size - 2 - b.
    const int last_x = width - 2 - b;
    const int last_y = height - 2 - b;
    if (last_x < b || last_y < b) return;

    // Whether a window holds a blank, without walking it: row_blanks counts
    // the blanks of each row within b columns of x (a sliding count), and
    // window_blanks sums those counts over the rows within b of y. Blocks of
    // rows run side by side; each block starts its own window_blanks, so a
    // block spans several window heights to keep that start cheap.
    const std::int32_t* pixels = source.pixels.data();
    std::vector<std::uint8_t> row_blanks;  // at most 101 a row
    assign_large(row_blanks, count, std::uint8_t(0));
    // The loops' sizes and pointers are taken by value: by reference the
    // compiler reads them again inside the inner loops, after each store.
    parallel_for_blocks(static_cast<std::size_t>(height), ROWS_PER_BLOCK, [&, width, b, last_x,
                                                                           pixels](const work_block& rows) {
        for (int y = static_cast<int>(rows.begin); y < static_cast<int>(rows.end); ++y) {
            const std::int32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
            std::uint8_t* blanks = row_blanks.data() + static_cast<std::ptrdiff_t>(y) * width;
            int in_window = 0;
            for (int x = 0; x < 2 * b; ++x) in_window += row[x] == BLANK_VALUE;
            for (int x = b; x <= last_x; ++x) {
                in_window += row[x + b] == BLANK_VALUE;
                blanks[x] = static_cast<std::uint8_t>(in_window);
                in_window -= row[x - b] == BLANK_VALUE;
            }
        }
    });

    const std::size_t smoothed_rows = static_cast<std::size_t>(last_y - b + 1);
    const std::size_t rows_per_block = std::max<std::size_t>(ROWS_PER_BLOCK, 4 * static_cast<std::size_t>(b));
    parallel_for_blocks(smoothed_rows, rows_per_block, [&, width, b, last_x, pixels, norm](const work_block& rows) {
        const int first = b + static_cast<int>(rows.begin);
        const int end = b + static_cast<int>(rows.end);
        std::vector<std::int32_t> window_blanks(static_cast<std::size_t>(width), 0);
        for (int y = first - b; y < first + b; ++y) {
            for (int x = b; x <= last_x; ++x) window_blanks[x] += row_blanks[static_cast<std::size_t>(y) * width + x];
        }
        for (int y = first; y < end; ++y) {
            const std::uint8_t* entering = row_blanks.data() + static_cast<std::ptrdiff_t>(y + b) * width;
            const std::uint8_t* leaving = row_blanks.data() + static_cast<std::ptrdiff_t>(y - b) * width;
            for (int x = b; x <= last_x; ++x) {
                window_blanks[x] += entering[x];
                if (window_blanks[x] == 0) {
                    const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(y) * width + x;
                    double acc = 0.0;
                    for (const kernel_term& term : terms) acc += pixels[centre + term.offset] * term.weight;
                    destination.pixels[centre] = static_cast<std::int32_t>(acc / norm);
                }
                window_blanks[x] -= leaving[x];
            }
        }
    });
}
