// SPDX-License-Identifier: GPL-3.0-or-later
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
    // From this many on, quadratically (six times the unknowns); 0: never.
    // On a real pair, where the light centres' offset and the stars' widths
    // vary smoothly across the frame, it lowers the stars' residuals, but on
    // a generated night it left two faint false candidates (S/N 4) near a
    // corner, where few stamps fix it, even held within the stamps' extent:
    // off until that is understood.
    int min_stars_quadratic = 0;
    int max_stamps = 200;          // the most significant clean stars fitted
    double min_star_significance = 10.0;
    double clip_sigma = 3.0;       // stamps whose residual lies this far above the others' drop out
    int clip_rounds = 5;
    // ... unless their residual relative to their own light does not (see
    // fit_kernel). On the real pair of two nights the clipping by residual
    // per pixel alone drops every bright star, and the kernel fitted on the
    // faint ones leaves the bright ones at chi^2 per pixel 20 and more;
    // kept, they lower the stars' chi^2 per pixel in their apertures from
    // 2.57 to 1.64 (2.42 to 1.81 the other way round). Off: the bright
    // stars' own differences between the nights (their light differs by
    // up to 5 % towards the frame's edges) then pull the kernel's variation
    // across the frame, and the pair's difference kept a false candidate
    // (S/N 5.8) beside a star near a corner, with one or two fewer injections found.
    bool relative_clip = false;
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
    // The kernel's sum (the photometric scale) is measured first from the
    // clean stars' light in apertures of this radius in FWHM of the wider
    // image (see aperture_scale.h) and held while the kernel's shape is
    // fitted: a kernel of Gaussians cannot give the wider image's peakier
    // core and its wings at once, and a free sum trades light between them.
    // 0: the sum is fitted with the shape.
    double aperture_in_fwhm = 4.0;
    // Electrons per ADU of each image where its file says (a GAIN card);
    // 0: estimated as sky / sky_noise^2.
    double subject_gain = 0.0;
    double template_gain = 0.0;
    // Above 0: the kernel's core within this many pixels of its centre is
    // free pixel by pixel (see add_pixel_core), for the core's structure
    // that the Gaussians do not give to stars of sigma about 1 px. With the
    // relative clip, 2 lowers the real pair's chi^2 per pixel from 1.64 to
    // 1.47 (1.81 to 1.68); alone, from 2.57 to 2.25. Off: on the generated
    // pairs it found one injection fewer (of 106, at S/N 7 or more), and
    // 3 or 4 one fewer on three of the eight.
    int pixel_core_half = 0;
    int min_half_width = 4;
    int max_half_width = 25;
};

// The difference subject - matched template in the subject's frame and
// units, with its noise and significance per pixel. The images must be of
// one size (else every plane is empty and fallback_reason says why);
// subject_stars are the subject's stars as the alignment found them.
//
// Both images' seeing is measured alike, by three-point widths at the same
// bright clean stars; the sharper one (R) is convolved towards the wider (I).
// The kernel is fitted the other way round as well, and that way is taken
// where it leaves clearly the smaller residual on the stamps both fits keep: a star
// of peaky core and wide wings has the narrower three-point width but the
// less concentrated light, and is the one to match, not to convolve. The kernel K (Gaussians of 0.5, 1 and 2 sigma_match
// times polynomials of degree 4, 2 and 2, sigma_match = sqrt(wide^2 -
// sharp^2) held at least at sigma_match_floor; where pixel_core_half is set
// the narrowest one's polynomial terms give way to a free core) and a background b are fitted
// so that I ~ K * R + b on stamps about the clean stars, with K and b linear
// across the frame when min_stars_spatial stars allow (quadratic from
// min_stars_quadratic where set). The kernel's sum at
// the frame's centre is first measured as the clean stars' light ratio in
// wide apertures and held while the rest is fitted (aperture_in_fwhm).
// The background the output uses is then measured on the difference's own
// sky (see difference_sky.h) and replaces the stamps' b, which also takes
// up the stars' light in the stamps that the model misses.
//   The template is sharper:  difference = S - (K * T + b); scale = sum K.
//   The subject is sharper:   T ~ K * S + b, and difference = (K * S + b - T) / sum K,
//                             so that the difference is still in the subject's
//                             units (K / sum K keeps a star's light) and a new
//                             or brightened star in the subject is positive;
//                             scale = 1 / sum K and background = -b / sum K, both
//                             as subject = scale x template + background.
// Noise: each image's sky noise, the convolved one's carried through sum K^2,
// plus Poisson noise of the light above each sky with the gain taken as
// sky / sky_noise^2 unless the settings give it (read noise makes the
// estimate low, which only overstates the Poisson noise); the convolved image's
// Poisson noise through the kernel as (K * R - sky sum K) sum K^2 / sum K.
// Significance: see matched_filter_score.h.
// Masks (NaN in every plane): blank and saturated pixels and cosmic-ray hits
// or hot pixels (see cosmic_ray_mask.h, once the kernel is fitted) of the
// wider image and 3 px about them (the resampling's reach), those of the convolved image
// and the kernel's half width + 3 px about them, and the frame's border of
// the kernel's half width.
// Memory: the three float planes (12 bytes a pixel) and, while they are
// made, byte masks (about 4 bytes a pixel at most, freed before the score).
psf_matched_difference psf_match(const image_record& subject, const image_record& aligned_template,
                                 const star_detection& subject_stars, const psf_match_settings& settings = {});
