// The one entry point of the alignment engine: from a template file and a
// subject file to the template resampled into the subject's frame.
#pragma once

#include "align/orientation_fit.h"
#include "image/image_record.h"

// How well a fitted orientation is borne out by the stars of both images.
struct alignment_quality {
    int matches = 0;      // accepted triangle matches
    int confirmed = 0;    // subject stars that land on a template star
    int compared = 0;     // subject stars compared (those that map onto the template)
    double rms = 0.0;     // residual of the confirmed stars, pixels
};

struct alignment_stars;

// The stars of an image as the run aligns them: up to MAX_STARS_EXTRACTED
// found by their significance, hot pixels and cosmic rays left out, centres
// refined; the first MAX_STARS_PATTERN of them make the triangles.
alignment_stars alignment_stars_of(const image_record& image);

// Re-reads the configuration, imports both files (names relative to
// FITS_PATH), matches their stars, fits the orientation and resamples the
// template. Null and status 1 on failure, already reported by the failing
// step. When fitted is given, it receives the fitted orientation; when
// quality is given, how well the stars confirm it.
image_ptr alignment_run(const char* template_name, const char* subject_name, int& status,
                        orientation* fitted = nullptr, alignment_quality* quality = nullptr);
