// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/frame_filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Filters that take a frame and return a new one of the same size, plus two robust statistics.
// Medians carry most of the work: the same helper serves the sky map, the noise estimate and the 3
// x 3 filter. Callers of that helper first gather the finite values into a scratch vector, because
// it reorders what it is given and a NaN would upset the ordering. An empty selection yields NaN,
// which later steps skip as a pixel without a value.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Partial sorting is enough to place the middle element. An even count gives the upper of the two
// middle values, not their mean: 1, 2, 3, 4 gives 3.
double median_of(std::vector<double>& values) {
    if (values.empty()) return NOT_A_NUMBER;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// Reads from the input and writes to a copy, so sums already stored do not enter later ones. A NaN
// in any of the four pixels makes the sum NaN.
pixel_frame sum_2x2(const pixel_frame& frame) {
    pixel_frame out = frame;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            double& value = out.values[static_cast<std::size_t>(y) * frame.width + x];
            value = x + 1 < frame.width && y + 1 < frame.height
                        ? frame.at(x, y) + frame.at(x + 1, y) + frame.at(x, y + 1) + frame.at(x + 1, y + 1)
                        : NOT_A_NUMBER;
        }
    }
    return out;
}

pixel_frame sky_map(const pixel_frame& frame, int block) {
    // Rounds up, so that a partial block covers the remainder: a width of 100 with blocks of 32
    // gives 4 columns, the last 4 px wide.
    const int columns = (frame.width + block - 1) / block, rows = (frame.height + block - 1) / block;
    std::vector<double> medians(static_cast<std::size_t>(columns) * rows);
    std::vector<double> values;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            values.clear();
            for (int y = by * block; y < std::min(frame.height, (by + 1) * block); ++y)
                for (int x = bx * block; x < std::min(frame.width, (bx + 1) * block); ++x)
                    if (std::isfinite(frame.at(x, y))) values.push_back(frame.at(x, y));
            medians[static_cast<std::size_t>(by) * columns + bx] = median_of(values);
        }
    }
    // The filtered medians go to a second grid, since filtering in place would mix replaced blocks
    // into their neighbours' medians. A block without finite pixels takes its value from the
    // blocks around it.
    std::vector<double> filtered(medians.size());
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            values.clear();
            for (int j = std::max(0, by - 1); j <= std::min(rows - 1, by + 1); ++j)
                for (int i = std::max(0, bx - 1); i <= std::min(columns - 1, bx + 1); ++i)
                    if (std::isfinite(medians[static_cast<std::size_t>(j) * columns + i]))
                        values.push_back(medians[static_cast<std::size_t>(j) * columns + i]);
            filtered[static_cast<std::size_t>(by) * columns + bx] = median_of(values);
        }
    }
    pixel_frame sky{frame.width, frame.height, std::vector<double>(frame.values.size())};
    // Clamping repeats the outer blocks, so the sky stays level beyond their centres instead of
    // being extrapolated.
    auto block_value = [&](int bx, int by) {
        bx = std::clamp(bx, 0, columns - 1);
        by = std::clamp(by, 0, rows - 1);
        return filtered[static_cast<std::size_t>(by) * columns + bx];
    };
    for (int y = 0; y < frame.height; ++y) {
        // Position in units of blocks, with whole numbers at block centres. For a block of 32, y =
        // 40 gives about 0.77, so row 1 weighs 0.77 and row 0 weighs 0.23.
        const double fy = (y + 0.5) / block - 0.5;
        // floor, not a cast: y = 0 gives about -0.48, which must go to row -1 for the weight to
        // stay between 0 and 1.
        const int by = static_cast<int>(std::floor(fy));
        const double ty = fy - by;
        for (int x = 0; x < frame.width; ++x) {
            const double fx = (x + 0.5) / block - 0.5;
            const int bx = static_cast<int>(std::floor(fx));
            const double tx = fx - bx;
            sky.values[static_cast<std::size_t>(y) * frame.width + x] =
                (1 - ty) * ((1 - tx) * block_value(bx, by) + tx * block_value(bx + 1, by)) +
                ty * ((1 - tx) * block_value(bx, by + 1) + tx * block_value(bx + 1, by + 1));
        }
    }
    return sky;
}

// Takes the median, then the median distance from it, so a minority of bright star pixels hardly
// moves the result. The factor 1.4826 turns that distance into the standard deviation of Gaussian
// noise. A frame without finite samples gives NaN.
double robust_noise(const pixel_frame& frame) {
    std::vector<double> values;
    values.reserve(frame.values.size() / 4 + 1);
    for (std::size_t i = 0; i < frame.values.size(); i += 4)
        if (std::isfinite(frame.values[i])) values.push_back(frame.values[i]);
    const double centre = median_of(values);
    // Reuses the samples for their deviations, which is possible because the centre has already
    // been taken.
    for (double& v : values) v = std::abs(v - centre);
    return 1.4826 * median_of(values);
}

pixel_frame gaussian_smooth(const pixel_frame& frame, double sigma) {
    // The kernel is cut at three sigma: a sigma of 2 gives a radius of 6 and 13 weights. They need
    // no normalising here, as each pass divides by the weight it used.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(2 * radius + 1);
    for (int k = -radius; k <= radius; ++k) kernel[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    auto pass = [&](const pixel_frame& in, bool along_x) {
        pixel_frame out{in.width, in.height, std::vector<double>(in.values.size(), NOT_A_NUMBER)};
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < in.width; ++x) {
                double sum = 0, weight = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = along_x ? x + k : x, yy = along_x ? y : y + k;
                    if (xx < 0 || yy < 0 || xx >= in.width || yy >= in.height) continue;
                    const double v = in.at(xx, yy);
                    if (!std::isfinite(v)) continue;
                    sum += kernel[k + radius] * v;
                    weight += kernel[k + radius];
                }
                // The division keeps the level right at borders and next to gaps. A NaN pixel with
                // finite neighbours in reach is filled in, so small gaps close.
                if (weight > 0) out.values[static_cast<std::size_t>(y) * in.width + x] = sum / weight;
            }
        }
        return out;
    };
    // A Gaussian separates, so a pass along x and one along y do the work of a square kernel at
    // far less cost.
    return pass(pass(frame, true), false);
}

// The neighbourhood shrinks at the border, to four pixels in a corner. A lone NaN pixel is filled
// from its neighbours; the result is NaN only where the whole neighbourhood has no finite value.
pixel_frame median_3x3(const pixel_frame& frame) {
    pixel_frame out{frame.width, frame.height, std::vector<double>(frame.values.size(), NOT_A_NUMBER)};
    std::vector<double> values;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            values.clear();
            for (int j = std::max(0, y - 1); j <= std::min(frame.height - 1, y + 1); ++j)
                for (int i = std::max(0, x - 1); i <= std::min(frame.width - 1, x + 1); ++i)
                    if (std::isfinite(frame.at(i, j))) values.push_back(frame.at(i, j));
            out.values[static_cast<std::size_t>(y) * frame.width + x] = median_of(values);
        }
    }
    return out;
}
