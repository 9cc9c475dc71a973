// SPDX-License-Identifier: GPL-3.0-or-later
// What the blink shows besides the aligned template itself: the template
// scaled to the subject's brightness (so that stars, galaxy and sky keep
// their brightness through the blink) and the difference of the two (what
// changed), made from one brightness fit.
#pragma once

#include "align/brightness_match.h"
#include "image/image_record.h"

struct blink_products {
    brightness_fit fit;
    image_ptr matched;     // the aligned template scaled by the fit, with the subject's display levels
    image_ptr difference;  // subject minus matched template, about DIFFERENCE_ZERO
    bool out_of_memory = false;  // memory ran out: the images are null, whatever the fit
};

// Fits the subject's brightness against the aligned template and makes both
// images; logs the fit when verbose. Either image is null when memory runs
// out (the blink then shows the aligned template as it is).
blink_products make_blink_products(const image_record& subject, const image_record& aligned, bool verbose);

// The same from the subject's stars the alignment found
// (alignment_outcome::subject_stars): the fit measures them instead of
// searching the subject again.
blink_products make_blink_products(const image_record& subject, const image_record& aligned,
                                   const star_detection& subject_stars, bool verbose);
