// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate search of one pair as the window runs it off the GUI thread:
// the PSF-matched difference of the subject and its aligned template, the
// candidates read off it, and the difference as an image the Result slot
// can show. Touches no toolkit and none of the viewer's state.
#pragma once

#include <memory>
#include <string>

#include "align/star_detect.h"
#include "image/image_record.h"
#include "search/candidates.h"
#include "search/psf_matched_difference.h"

// What a pair's search needs, the worker's own copies.
struct pair_search_inputs {
    std::shared_ptr<const image_record> subject;           // as read, before the comb
    std::shared_ptr<const image_record> aligned_template;  // resampled into the subject's frame
    std::shared_ptr<const star_detection> subject_stars;   // as the alignment found them
    std::string subject_path;                              // the subject's file, for its celestial WCS
};

// A pair's search as it came out.
struct window_pair_search {
    candidate_list list;
    image_ptr difference;  // the PSF-matched difference about DIFFERENCE_ZERO; null when none was made
    std::string summary;   // what the status line says of it, with the search's warning when it gave one
};

// The PSF-matched difference as the display draws a difference: the value
// DIFFERENCE_ZERO + difference, rounded and held within 1 to 65535, blank
// where the difference is NaN; statistics set (its sky_noise the
// difference's noise), object name, date and time the subject's.
image_ptr difference_display_image(const psf_matched_difference& difference, const image_record& subject);

// "3 candidates, best S/N 25.1" and how the template was matched, or why
// nothing was found.
std::string pair_search_summary(const psf_matched_difference& difference, const candidate_list& list);

// Subtracts the PSF-matched template and finds the candidates, with the
// template's stars (found on the aligned template) and the subject's WCS
// (read from its file, when it has one).
window_pair_search run_pair_search(const pair_search_inputs& inputs);
