// SPDX-License-Identifier: GPL-3.0-or-later
// Generated subject and template pairs of known seeing and scale for the
// PSF-matched difference, aligned by the engine, and the measures of how
// well a difference cancels the unchanged stars.
#pragma once

#include <optional>

#include "align/star_detect.h"
#include "image/image_record.h"
#include "search/psf_matched_difference.h"
#include "star_field/star_field.h"

struct matched_pair_params {
    int size = 1024;
    double template_fwhm = 3.0;
    double subject_fwhm = 3.0;
    double exposure = 1.0;        // the subject's light per template light
    double subject_sky = 1000.0;  // the template's is 1000
    star_profile profile = star_profile::gaussian;
    int star_count = 1200;
    double luminosity_slope = 0.8;  // shallower: more bright stars, some saturated
    bool aligned = true;  // false: no offset and no resampling, the template taken as it is
    std::optional<star_field_supernova> supernova;
    std::uint64_t seed = 11;
};

struct matched_pair {
    star_field_image_ptr template_field;
    star_field_image_ptr subject_field;
    image_ptr subject;
    image_ptr aligned;  // null when the alignment failed
    star_detection subject_stars;
};

// The subject is turned by 0.01 rad and shifted by (12.3, -7.6) px unless
// aligned is false.
matched_pair make_matched_pair(const matched_pair_params& params);

// chi^2 per pixel of difference over noise within radius of every star of
// the subject whose aperture lies whole in the frame and holds no NaN
// (saturated stars are masked). count receives the pixels.
double aperture_chi2(const psf_matched_difference& result, const star_field_image& subject, double radius,
                     long& count);

// The robust deviation of difference over noise over the whole frame.
double normalised_rms(const psf_matched_difference& result);
