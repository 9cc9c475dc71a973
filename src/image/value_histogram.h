// SPDX-License-Identifier: GPL-3.0-or-later
// Levels read from the histogram of an image's valid values (1 to 65535):
// percentiles and a robust sky level and noise. Each bin stands for the
// values within half a step of it, spread evenly, so that the levels fall
// between integers and do not jump by whole steps on quiet images.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"  // PIXEL_VALID_MAX

// Counts of the values 0 to 65535 (bin 0 stays empty).
using value_counts = std::vector<std::uint32_t>;

struct sky_estimate {
    double level = 0.0;  // median of the sky's values, ADU
    double noise = 0.0;  // robust standard deviation of the sky's values, ADU
};

class value_histogram {
public:
    // counts must hold one bin per value 0 to 65535 (a shorter one is padded).
    explicit value_histogram(const value_counts& counts);

    std::uint64_t total() const { return cumulative_.back(); }

    // The value below which the share (0 to 1) of the counts lies; 0 for an
    // empty histogram.
    double percentile(double share) const;

    // The sky: the median and 1.4826 times the median absolute deviation of
    // the values, clipped to 3 standard deviations about the median and
    // measured again until the range settles. Stars, a galaxy and hot pixels
    // lie above the sky and are clipped away, so the level is the sky's and
    // the noise is the noise of the sky. Zero for an empty histogram.
    sky_estimate sky() const;

private:
    // Counts below value (a continuous position; bin v covers v - 0.5 to v + 0.5).
    double below(double value) const;
    // The value below which count of the counts lie.
    double value_at(double count) const;

    std::vector<std::uint64_t> cumulative_;  // element v: the counts of bins below v
};
