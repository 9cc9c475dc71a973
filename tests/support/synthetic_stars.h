// SPDX-License-Identifier: GPL-3.0-or-later
// Star fields made in memory for the alignment tests and benchmarks: Gaussian
// stars at known positions over a sky with noise from a fixed-seed generator.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

struct synthetic_star {
    double x = 0.0;       // column of the centre
    double y = 0.0;       // row of the centre
    double peak = 0.0;    // height above the sky at the centre
    double sigma = 1.5;   // Gaussian width, pixels
};

// A width × height record: sky plus every star (sampled at pixel centres),
// plus Gaussian noise of the given standard deviation (none for 0), rounded
// and kept within 1..65535. lower_decile is set as the image statistics set
// it; the other statistics are left alone.
image_ptr synthetic_star_image(int width, int height, const std::vector<synthetic_star>& stars, double sky,
                               double noise, std::uint32_t seed);

// count stars at random positions at least margin from every edge and at
// least separation apart, with peaks between low_peak and high_peak that
// differ by at least 1 from one another (no two equally bright).
std::vector<synthetic_star> synthetic_random_stars(int count, int width, int height, int margin, double separation,
                                                   double low_peak, double high_peak, double sigma,
                                                   std::uint32_t seed);

// The stars moved from subject to template coordinates by offset (X, Y) and
// rotation theta: xT = xS cos θ + yS sin θ − X, yT = −xS sin θ + yS cos θ − Y.
std::vector<synthetic_star> synthetic_transformed_stars(const std::vector<synthetic_star>& stars, double x_offset,
                                                        double y_offset, double theta);

// Sets lower_decile from the valid pixels: one above the value at which 5% of
// them (integer share) lie at or below, 1 when that share is 0.
void synthetic_set_sky_level(image_record& image);

// The record turned by quarter_turns × 90°, pixel for pixel (no resampling).
image_ptr synthetic_quarter_turn(const image_record& image, int quarter_turns);
