// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/value_histogram.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t BINS = static_cast<std::size_t>(PIXEL_VALID_MAX) + 1;
constexpr double CLIP_IN_SIGMA = 3.0;
constexpr int CLIP_ROUNDS = 10;
// The standard deviation of a normal distribution per median absolute deviation.
constexpr double SIGMA_PER_MAD = 1.4826;

}  // namespace

// Entry v is the number of pixels with values under v, and the last entry is the total. Counts 0,
// 2, 3 give 0, 0, 2, 5 and then 5 to the end; values missing from counts add nothing.
value_histogram::value_histogram(const value_counts& counts) : cumulative_(BINS + 1, 0) {
    for (std::size_t v = 0; v < BINS; ++v) {
        cumulative_[v + 1] = cumulative_[v] + (v < counts.size() ? counts[v] : 0);
    }
}

// Spreads the pixels of value v evenly from v - 0.5 to v + 0.5. With counts 0, 2, 3, below(2) is 2
// + 0.5 * 3 = 3.5.
double value_histogram::below(double value) const {
    const double position = std::clamp(value + 0.5, 0.0, static_cast<double>(BINS));
    const auto bin = static_cast<std::size_t>(position);
    // The top edge has no bin above it, so reading bin + 1 would run past the end.
    if (bin >= BINS) return static_cast<double>(cumulative_[BINS]);
    const double inside = position - static_cast<double>(bin);
    return static_cast<double>(cumulative_[bin]) + inside * static_cast<double>(cumulative_[bin + 1] - cumulative_[bin]);
}

// The inverse of below: with counts 0, 2, 3, a count of 3.5 falls in bin 2, half of the way in,
// and gives 2.
double value_histogram::value_at(double count) const {
    // The first bin whose upper edge holds count, then the share of it needed.
    const auto bin = static_cast<std::size_t>(
        std::lower_bound(cumulative_.begin() + 1, cumulative_.end(), count,
                         [](std::uint64_t c, double wanted) { return static_cast<double>(c) < wanted; }) -
        cumulative_.begin() - 1);
    if (bin >= BINS) return static_cast<double>(PIXEL_VALID_MAX);
    const double in_bin = static_cast<double>(cumulative_[bin + 1] - cumulative_[bin]);
    // The bin found is empty only when count is 0 or less and bin 0 has no pixels; the middle of
    // the bin then avoids a division by zero.
    const double inside = in_bin > 0 ? (count - static_cast<double>(cumulative_[bin])) / in_bin : 0.5;
    return static_cast<double>(bin) - 0.5 + std::clamp(inside, 0.0, 1.0);
}

double value_histogram::percentile(double share) const {
    if (total() == 0) return 0.0;
    return value_at(std::clamp(share, 0.0, 1.0) * static_cast<double>(total()));
}

// Repeats median and deviation, each time over the range the last round kept, until the range
// settles or the rounds run out. An empty histogram gives the default estimate.
sky_estimate value_histogram::sky() const {
    sky_estimate sky;
    if (total() == 0) return sky;
    // Starting at 0.5, the upper edge of value 0, keeps blank pixels out.
    double low = 0.5, high = PIXEL_VALID_MAX + 0.5;
    for (int round = 0; round < CLIP_ROUNDS; ++round) {
        const double first = below(low), last = below(high);
        // With nothing in the range, the estimate of the round before stands, or the default in
        // the first round.
        if (last - first <= 0) break;
        const double half = (first + last) / 2;
        // Ranks count from the bottom of the histogram, blanks included, so the middle one is the
        // mean of both ends: 10 and 50 give 30.
        const double median = value_at(half);
        // The median absolute deviation: the half-width about the median that
        // holds half of the counts within the range, found by bisection.
        double narrow = 0, wide = std::max(median - low, high - median);
        // The starting width covers the whole range, and wide only moves to widths that hold at
        // least half, so wide is the one used afterwards.
        for (int step = 0; step < 48; ++step) {
            const double width = (narrow + wide) / 2;
            const double held = below(std::min(median + width, high)) - below(std::max(median - width, low));
            (held < (last - first) / 2 ? narrow : wide) = width;
        }
        sky.level = median;
        sky.noise = SIGMA_PER_MAD * wide;
        // Clips from the full limits, not from the previous range, so the range can widen again.
        // Level 1000 and noise 20 keep 940 to 1060.
        const double next_low = std::max(0.5, median - CLIP_IN_SIGMA * sky.noise);
        const double next_high = std::min(PIXEL_VALID_MAX + 0.5, median + CLIP_IN_SIGMA * sky.noise);
        if (std::abs(next_low - low) < 0.01 && std::abs(next_high - high) < 0.01) break;
        low = next_low;
        high = next_high;
    }
    return sky;
}
