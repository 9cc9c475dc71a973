// SPDX-License-Identifier: GPL-3.0-or-later
// The point-spread function of a PSF-matched difference, measured: the
// wider image's stars are what a new source in the difference looks like
// (the sharper image is convolved to that shape), so a mean of their
// normalised stamps is the profile the score filters with and the
// measurements fit, wings and asymmetry included, where a Gaussian of the
// stars' core width would miss the light of real profiles.
#pragma once

#include <vector>

#include "image/image_record.h"
#include "search/psf_stamp_fit.h"

struct difference_psf {
    int radius = 0;             // the stamp is (2 radius + 1) px square, centred on the middle pixel
    std::vector<float> values;  // row by row, summing to 1; empty: no stamp could be measured
    int stars = 0;              // stamps it was made of
};

// Fewer clean stars than this give no measured PSF (the Gaussian stands in).
constexpr int DIFFERENCE_PSF_MIN_STARS = 5;

// The PSF of image at the given star centres (whole pixels, e.g. the clean
// stars the kernel was fitted on, most significant first; at most max_stars
// of them are used), over a radius of twice the FWHM of a Gaussian of sigma
// (at least 3 px): each stamp resampled about its star's sub-pixel centre,
// less the median of a ring outside it and divided by its sum, the pixel-by-pixel median of the stamps (robust to a
// neighbour or a cosmic ray in one of them), zero outside the radius and
// where the median is negative, and normalised to sum 1. A stamp that
// leaves the frame or holds a blank or saturated pixel is skipped; with
// fewer than DIFFERENCE_PSF_MIN_STARS stamps the result is empty.
difference_psf measure_difference_psf(const image_record& image, const std::vector<stamp_centre>& centres,
                                      double sigma, std::int32_t saturation_level, int max_stars = 60);

// A Gaussian of sigma in the same form, normalised over the same radius as
// measure_difference_psf would take.
difference_psf gaussian_difference_psf(double sigma);

// The stamp's value at offset (dx, dy) from its centre, bicubic between
// pixels, 0 beyond the stamp.
double psf_value(const difference_psf& psf, double dx, double dy);

// The radius measure_difference_psf takes for a Gaussian-equivalent width.
int difference_psf_radius(double sigma);
