// SPDX-License-Identifier: GPL-3.0-or-later
// The brightness of the aligned template matched to the subject's: exposure,
// sky and transparency differ between nights, so that a star of the same
// brightness would blink. The subject is taken as gain x template + offset:
// the stars' fluxes give the gain, the sky levels the offset.
#pragma once

#include "align/star_detect.h"
#include "image/image_record.h"

struct brightness_fit {
    double gain = 1.0;    // subject light per template light
    double offset = 0.0;  // ADU: subject sky less gain times template sky
    int stars_used = 0;   // stars that bore the gain after clipping
    double gain_error = 0.0;     // standard error of the gain from the stars' scatter
    double subject_sky = 0.0;    // robust sky levels over the area both images cover, ADU
    double template_sky = 0.0;
    bool valid = false;  // false: too few stars to trust; gain 1 and offset 0 then
};

// Fits subject = gain x aligned_template + offset. The aligned template is in
// the subject's frame; its blank pixels (no template data) take no part. The
// gain is the clipped least chi-square fit of the stars' light in the subject
// to their light in the template, both measures taken with their errors:
// sums within a wide aperture about the subject's stars less the mean sky of
// a ring about them, of the stars unsaturated and unblank within it in both
// images. The offset comes from the clipped median skies of the pixels valid
// in both. Never fails; too few stars give valid false.
brightness_fit fit_brightness(const image_record& subject, const image_record& aligned_template);

// The same fit about the subject's stars as star_detect found them on the
// whole subject (the alignment's, alignment_outcome::subject_stars), instead
// of a search of its own: the first 200 of them are measured, their width
// sets the aperture.
brightness_fit fit_brightness(const image_record& subject, const image_record& aligned_template,
                              const star_detection& subject_stars);

// The aligned template scaled by the fit, for display: gain x value + offset
// rounded, held within 1 to 65535; blank pixels stay blank. Object name,
// date and time are kept. The display statistics are those of the scaled
// pixels, or, when display_levels is given, taken from it (the subject's: the
// scaled template is in its units and is drawn with its levels, so its own
// statistics are not computed). Null when memory runs out.
image_ptr apply_brightness(const image_record& aligned, const brightness_fit& fit,
                           const image_record* display_levels = nullptr);
