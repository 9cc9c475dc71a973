// SPDX-License-Identifier: GPL-3.0-or-later
// The measurements of one peak of the significance image: sub-pixel centre,
// flux of the difference's PSF fitted over a local background, shape from weighted second
// moments, the negative share of its stamp, the dipole test and the distances
// to template stars, bad pixels and the frame's edge. No cut is made here.
#pragma once

#include <vector>

#include "search/candidates.h"
#include "search/significance_peaks.h"

// What every measurement reads; the references must outlive the calls.
struct measure_context {
    const psf_matched_difference& difference;
    const image_record& subject;
    const image_record& aligned_template;
    const std::vector<star_position>& template_stars;
    const candidate_settings& settings;
    double reach;               // bad_pixel_reach of the difference's PSF
    const difference_psf& psf;  // the profile fitted: the difference's measured PSF, or its Gaussian
};

// The Gaussian-weighted second moments of the source (weight sigma
// MOMENT_WEIGHT_SHARE PSF sigmas), with their errors from the noise plane:
// size = Mxx + Myy, ellipticity (Mxx - Myy, 2 Mxy).
struct weighted_moments {
    double weight_variance = 0.0;  // the weight's sigma squared, px^2
    double size = 0.0, size_err = 0.0;
    double e1 = 0.0, e1_err = 0.0;
    double e2 = 0.0, e2_err = 0.0;
    bool measured = false;         // false when the weighted light was not of the peak's sign
};

// The peak pixel against what the fitted PSF puts there: a hot pixel or a
// cosmic ray stands far above it.
struct peak_sharpness {
    double excess = 0.0;     // peak pixel - background - fitted PSF at it
    double predicted = 0.0;  // fitted PSF at the peak pixel
    double noise = 0.0;      // the peak pixel's noise
};

// What the fitted PSF leaves of the source's core (the pixels within 2 PSF
// sigmas, at least 1.5 px): a point source leaves its noise, a cosmic ray or
// a hot pixel, whose light is not of the PSF's shape, much more.
struct fit_residual {
    double chi2 = 0.0;   // sum of (data - background - fitted PSF)^2 / noise^2
    double model = 0.0;  // sum of (fitted PSF)^2 / noise^2: the source's own power
    int pixels = 0;
};

struct peak_measurement {
    candidate measured;          // every field but rank, sky, score and reason
    int sign = 1;                // +1: new light; -1: lost light
    bool masked_light = false;   // a masked (NaN) difference pixel within 3 PSF sigmas of the centre
    weighted_moments moments;
    peak_sharpness sharpness;
    fit_residual residual;
};

constexpr double MOMENT_WEIGHT_SHARE = 1.5;

// The weighted size (Mxx + Myy) of a round Gaussian of variance source_variance
// under a Gaussian weight of variance weight_variance.
double weighted_size(double source_variance, double weight_variance);

// The weighted moments of the PSF itself, as a source of it measures at its
// centre without noise: what the shape cuts compare a source with.
weighted_moments psf_moments(const difference_psf& psf, double sigma);

// The FWHM of a source of these moments, the weight taken out (as a
// candidate's fwhm is measured).
double moments_fwhm(const weighted_moments& m);

// Measures the peak. Safe to call from several threads at once.
peak_measurement measure_peak(const significance_peak& peak, const measure_context& context);
