// SPDX-License-Identifier: GPL-3.0-or-later
// The sky of an image as seen through the light smoothing of the star
// detection: its level and noise on a coarse grid of square tiles, read
// between the tile centres by bilinear interpolation.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

// The light smoothing: the 3 x 3 binomial kernel (1 2 1) x (1 2 1), weights
// summing to 16. Every 3 x 3 window of a colour mosaic (RGGB and the like)
// holds the four colours in the same shares under it (4 : 8 : 4), so a flat
// mosaic smooths to a flat image and its checkerboard makes no peaks.
constexpr int SMOOTH_WEIGHT_SUM = 16;
constexpr double SMOOTH_KERNEL_VARIANCE = 0.5;  // per axis, pixels squared

// The smoothed value at (x, y) times SMOOTH_WEIGHT_SUM, or nothing when the
// window reaches past an edge or holds a pixel that is not valid.
bool smoothed_sum_at(const image_record& image, int x, int y, std::int32_t& sum);

struct sky_grid {
    int tile_size = 0;
    int columns = 0;  // tiles across
    int rows = 0;     // tiles down
    std::vector<double> level;  // smoothed sky level of each tile, ADU, row by row
    std::vector<double> noise;  // robust standard deviation of the smoothed sky, ADU
    double median_noise = 0;    // median of the tiles' noise
    double pixel_noise = 0;     // robust noise of single raw pixels, ADU

    // Level and noise at a pixel, interpolated between tile centres.
    double level_at(double x, double y) const;
    double noise_at(double x, double y) const;
};

// The smallest noise a tile is given, ADU: keeps significances finite on
// flat or noise-free images.
constexpr double SKY_NOISE_FLOOR = 0.5;

// Measures the sky on tiles of 32 to 128 pixels (larger on larger images)
// from a 10 x 10 lattice of samples in each tile: the median of the smoothed values is its
// level and 1.4826 times their median absolute deviation its noise. Tiles with
// too few valid samples take the medians of the other tiles. The pixel noise
// comes from differences of pixels two apart along a row (the same colour in
// a mosaic), so neither a gradient nor a checkerboard inflates it. An image
// smaller than 3 x 3 gives an empty grid.
sky_grid sky_grid_measure(const image_record& image);
