// SPDX-License-Identifier: GPL-3.0-or-later
// Filters for measuring real frames: a sky map from block medians, robust
// noise, Gaussian smoothing, a 3 x 3 median and a 2 x 2 block sum. NaN marks
// a pixel without a value throughout.
#pragma once

#include <vector>

#include "support/fits_pixels.h"

// The median of the values (reordered); NaN when there are none.
double median_of(std::vector<double>& values);

// The frame with each pixel replaced by the sum of its 2 x 2 block (x..x+1,
// y..y+1); the last row and column are NaN. A block's centre is +0.5 px.
pixel_frame sum_2x2(const pixel_frame& frame);

// The sky: medians of square blocks, each replaced by the median of its 3 x 3
// neighbourhood of blocks (so a star cluster or nebula leaves no hole),
// interpolated bilinearly between block centres.
pixel_frame sky_map(const pixel_frame& frame, int block);

// Robust standard deviation (1.4826 times the median absolute deviation) of
// the finite values, from every fourth pixel.
double robust_noise(const pixel_frame& frame);

// Separable Gaussian smoothing; NaN pixels are left out and the kernel is
// renormalised over the others.
pixel_frame gaussian_smooth(const pixel_frame& frame, double sigma);

// Each pixel replaced by the median of the finite values of its 3 x 3
// neighbourhood: takes out hot pixels and cosmic-ray hits.
pixel_frame median_3x3(const pixel_frame& frame);
