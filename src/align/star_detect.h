// SPDX-License-Identifier: GPL-3.0-or-later
// The stars of an image for the alignment: found by their significance over
// the local sky noise after a light smoothing, cleared of sources narrower
// than the image's own stars (hot pixels, cosmic rays), and centred to a
// fraction of a pixel.
#pragma once

#include <vector>

#include "image/image_record.h"

struct detected_star {
    double x = 0, y = 0;         // refined centre, 0-based pixel coordinates (pixel centre at integers)
    int peak_x = 0, peak_y = 0;  // the detection pixel: a local maximum of the smoothed image
    double peak = 0;             // height of the smoothed image above the local sky at peak_x, peak_y, ADU
    double flux = 0;             // sky-subtracted raw light within the aperture about the centre, ADU
    double significance = 0;     // peak over the local noise of the smoothed sky
    double width = 0;            // Gaussian sigma of the raw profile, px, measured through the smoothing
                                 // and corrected for it; 0 when it cannot be measured (saturated cores)
    bool saturated = false;      // blank or saturated pixels within 2 px of the detection pixel
};

struct star_detection {
    std::vector<detected_star> stars;  // most significant first, at most max_stars
    double star_width = 0;       // median width of the image's brighter unsaturated stars, px
    double sky_noise = 0;        // robust noise of single raw pixels of the sky, ADU
    double smoothed_noise = 0;   // median noise of the smoothed sky, ADU (the unit of significance)
    int candidates = 0;          // local maxima of the smoothed image above the detection threshold
    int rejected_narrow = 0;     // candidates refused as narrower than the image's stars
};

struct star_detect_options {
    double threshold = 4.0;     // significance a candidate needs
    double narrow_share = 0.85; // narrower than this share of the star width: refused
};

// Finds the stars of the image for alignment: local maxima of the image
// smoothed by the 3 x 3 binomial kernel, ranked by their significance over the
// local sky noise; sources narrower than the image's stars left out; centres
// refined by a Gaussian-weighted centre of light of the sky-subtracted
// smoothed image (saturated stars: the middle of their saturated core); held stars
// at least a few star widths apart. Where few sources of star width show at
// the pixel scale and they measure far narrower than the stars found in means
// of 2 to 4 pixels (faint stars much wider than the 3 x 3 filter), the stars
// of those means are taken, centred and measured on the full image. Never
// fails; an image with no stars gives an empty list.
star_detection star_detect(const image_record& image, int max_stars, const star_detect_options& options = {});
