// SPDX-License-Identifier: GPL-3.0-or-later
// One attempt at aligning two star fields, the subject as it is or mirrored:
// triangles of the brightest stars, the triangle match that most stars bear
// out, the simplex fit on the matches that agree with it, then the
// orientation checked and refined against every star of both images.
#pragma once

#include "align/alignment_run.h"
#include "align/orientation_check.h"
#include "align/source_list.h"

// The stars of one image as the alignment uses them.
struct alignment_stars {
    source_list pattern;  // the triangle stars: peaks and refined centres, best first
    star_positions all;   // every star found, best first (the pattern stars first)
    int width = 0;
    int height = 0;
    double star_width = 0.0;  // typical Gaussian width of the stars, pixels
    int narrow_sources = 0;   // sources left out as narrower than the stars
};

// The radius within which a mapped star confirms: tied to the wider of the
// two images' stars.
double confirmation_radius(const alignment_stars& template_stars, const alignment_stars& subject_stars);

// What the stars say of an orientation.
enum class agreement_verdict {
    confirmed,
    few_agree,      // a small share of the stars agree: another field, scale or mirroring
    too_few_stars,  // a good share agree, but too few of them to rule out chance
    scattered,      // enough stars agree, but they scatter too much
};

struct alignment_attempt_result {
    bool matched = false;  // at least one triangle match was accepted
    agreement_verdict verdict = agreement_verdict::few_agree;
    orientation fit;
    alignment_quality quality;
    // The stars bear the orientation out.
    bool confirmed() const { return verdict == agreement_verdict::confirmed; }
};

// Matches, fits and checks. The pattern lists must hold three stars or more
// (triplets_build has been run on them). Reports nothing through gui_error;
// the caller tells the user what the attempts came to. star_verbose logs the
// triangle matches and the simplex's steps.
alignment_attempt_result alignment_attempt(const alignment_stars& template_stars,
                                           const alignment_stars& subject_stars, bool mirrored,
                                           bool star_verbose = false);

// The same, with any_scale: the triangles are matched by shape alone, also
// between parts of one frame and the other whole frame, and each match gives
// a similarity (rotation and scale) to start from.
alignment_attempt_result alignment_attempt(const alignment_stars& template_stars,
                                           const alignment_stars& subject_stars, bool mirrored, bool any_scale,
                                           bool star_verbose);

// The subject as it is and, when that is refused, mirrored, then both at any
// pixel scale: the first confirmed attempt, else the one whose refusal tells
// most (the attempt as it is, unless only the mirrored one matched any
// triangle). A confirmed attempt carries the least model the stars need:
// rigid, similarity (a scale), affine, or poly2 (an optical distortion).
alignment_attempt_result alignment_attempt_either_way(const alignment_stars& template_stars,
                                                      const alignment_stars& subject_stars,
                                                      bool star_verbose = false);

// An attempt that starts from a given transform (the headers' WCS) instead
// of triangles: refined on the stars that agree with it, and judged as the
// others are. Its model is the start's.
alignment_attempt_result alignment_attempt_from(const alignment_stars& template_stars,
                                                const alignment_stars& subject_stars, const orientation& start);

// The largest distance between where two transforms put the corners of a
// width x height subject.
double largest_difference(const orientation& a, const orientation& b, int width, int height);

// What an agreement of stars says of an orientation (see the .cpp for the
// thresholds and why).
agreement_verdict agreement_judge(const orientation_agreement& agreement, int template_star_count, int template_width,
                                  int template_height, double radius);
