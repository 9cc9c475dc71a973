// SPDX-License-Identifier: GPL-3.0-or-later
// The PSF-matched difference of a subject and its aligned template: the
// sharper of the two convolved to the other's point-spread function and
// brightness, so that unchanged stars, galaxy light and sky cancel to the
// noise; with its noise and significance per pixel. What the candidate
// search reads.
#pragma once

#include <string>
#include <vector>

#include "search/difference_psf.h"
#include "search/half_plane.h"

struct psf_matched_difference {
    int width = 0;   // the subject's frame
    int height = 0;
    // subject - matched template, in the subject's units: a new or brightened
    // source is positive. NaN where there is no difference (blank or
    // saturated pixels, and the kernel's reach about them).
    std::vector<float> difference;
    // The noise and the significance in 16-bit floats, the noise to 1 part in
    // 2000, the significance to 1 part in 1000: 8 bytes a pixel for the three
    // planes instead of 12, and both far finer than their own scatter.
    half_plane noise;                 // standard deviation of each difference pixel; NaN where it is
    half_plane significance;          // the difference filtered with the PSF over its noise (a matched-filter score)
    double psf_sigma = 0.0;           // Gaussian sigma of the PSF of the difference (the wider image's), px
    double scale = 1.0;               // photometric scale: the kernel's sum (or the brightness match's gain)
    double background = 0.0;          // the differential background at the frame's centre
    bool template_convolved = true;   // true: the template was the sharper image; false: the subject was
    bool kernel_fitted = false;       // false: too few clean stars, the brightness match stood in
    std::string fallback_reason;      // why the kernel was not fitted; empty when it was
    int stars_used = 0;               // stamps the final kernel was fitted on
    int spatial_order = 0;            // 0: one kernel for the frame; 1: varying linearly across it; 2: quadratically
    double subject_sigma = 0.0;       // measured Gaussian sigma of the subject's stars, px
    double template_sigma = 0.0;      // and of the aligned template's
    double kernel_sigma = 0.0;        // Gaussian-equivalent width of the fitted kernel at the centre, px
    int kernel_half_width = 0;        // the kernel is (2 h + 1) px square; 0 for the brightness match
    double score_deviation = 1.0;     // robust deviation of the raw score over the frame, which the significance
                                      // was divided by: near 1 for white noise, above where the noise is correlated
    difference_psf psf;               // the PSF of the difference, measured at the wider image's clean stars;
                                      // empty: a Gaussian of psf_sigma stands in
};

// The value at (x, y), 0-based, of one of the images above.
inline float difference_at(const std::vector<float>& plane, int width, int x, int y) {
    return plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}
inline float difference_at(const half_plane& plane, int width, int x, int y) {
    return plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}
