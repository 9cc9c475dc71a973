// The PSF-matched difference of a subject and its aligned template: the
// sharper image convolved by a kernel fitted on clean stars so that its
// stars, galaxy light and sky match the wider image's; the brightness match
// stands in where too few clean stars allow a kernel.
#pragma once

#include <string>

#include "align/star_detect.h"
#include "image/image_record.h"
#include "search/psf_matched_difference.h"

struct psf_match_settings {
    // Fewer clean stars than this give no kernel: the basis has 28 unknowns
    // (27 functions and the background), and ten stars' stamps of several
    // hundred pixels each fix them well where fewer leave the polynomials
    // free to follow one star's noise.
    int min_stars = 10;
    // From this many clean stars on, the kernel and the background vary
    // linearly across the frame (three times the unknowns).
    int min_stars_spatial = 40;
    int max_stamps = 200;          // the most significant clean stars fitted
    double min_star_significance = 10.0;
    double clip_sigma = 3.0;       // stamps whose residual lies this far above the others' drop out
    int clip_rounds = 5;
    // Below this the kernel's Gaussians are held at 0.5, 1 and 2 times it:
    // a Gaussian narrower than half a pixel is sampled as a single pixel, so
    // at 0.7 px the basis keeps a near-delta term (unchanged seeing) and two
    // resolved ones, whose polynomial terms absorb a slight broadening,
    // the resampling's smoothing and a small misregistration.
    double sigma_match_floor = 0.7;
    double kernel_reach = 5.0;     // the kernel's half width in sigma_match
    // A stamp's half side in FWHM of the wider image (at least the kernel's
    // half width). Measured on generated and real pairs: wider stamps (2.5
    // to 4 FWHM) gave the real pair larger residuals about its stars.
    double stamp_in_fwhm = 1.5;
    int min_half_width = 4;
    int max_half_width = 25;
};

// The difference subject - matched template in the subject's frame and
// units, with its noise and significance per pixel. The images must be of
// one size (else every plane is empty and fallback_reason says why);
// subject_stars are the subject's stars as the alignment found them.
psf_matched_difference psf_match(const image_record& subject, const image_record& aligned_template,
                                 const star_detection& subject_stars, const psf_match_settings& settings = {});
