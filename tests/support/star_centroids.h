// SPDX-License-Identifier: GPL-3.0-or-later
// Stars of a real frame found and centred independently of the aligner: a
// smoothed detection image, local maxima above a robust noise threshold, and
// an iterative Gaussian-windowed centroid of the sky-subtracted pixels.
#pragma once

#include <vector>

#include "support/fits_pixels.h"

struct star_centroid_settings {
    // Sum each 2 x 2 block of neighbours before anything else, at full
    // resolution: this takes out a colour camera's Bayer mosaic, whose four
    // filters would otherwise pull every centroid towards the brighter ones.
    bool mosaic_2x2 = false;
    double detection_smoothing = 1.0;  // Gaussian sigma of the detection image, pixels
    double detection_sigmas = 5.0;     // threshold above the sky, in noise units of the detection image
    double saturation = 50000.0;       // stars with a pixel at or above this (before the sky is taken off) are dropped
    int background_block = 32;         // pixels per side of the blocks whose medians make the sky map
    int most = 300;                    // keep at most this many stars, the brightest
};

struct star_centroid {
    double x = 0.0;  // 0-based pixel of the frame
    double y = 0.0;
    double flux = 0.0;  // sky-subtracted, inside the centroid window
};

struct star_centroid_list {
    std::vector<star_centroid> stars;  // brightest first
    double fwhm = 0.0;                 // median full width at half maximum of the bright stars, pixels
    double noise = 0.0;                // robust sky noise per pixel of the frame that was centred
};

star_centroid_list find_star_centroids(const pixel_frame& frame, const star_centroid_settings& settings);
