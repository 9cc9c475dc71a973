// SPDX-License-Identifier: GPL-3.0-or-later
// The chance that a few stars agree as closely as they do by accident.
//
// A field of three to six stars cannot show a triangle and many more stars
// landing on stars, so counting agreeing stars cannot rule out chance. Their
// geometry can: once a transform is fixed by the first stars of a match,
// every further coordinate must fall within the match's tolerance, and a
// random pairing of stars rarely manages that even once. The chance below is
// the expected number of pairings of that many stars, among all the stars of
// both images, that would fit as well by accident.
#pragma once

#include <vector>

#include "align/pixel_transform.h"

struct shape_match {
    int paired = 0;             // star pairs the transform brings together
    double tolerance = 0.0;     // pixels: the farthest pair, at least the centres' own error
    int subject_stars = 0;      // stars of each image a pairing may take
    int template_stars = 0;
    double template_width = 0.0;  // the extent of the template stars that may pair, pixels
    double template_height = 0.0;
    transform_model model = transform_model::rigid;
    int hypotheses_families = 1;  // independent searches made (as is, mirrored, at any scale)
};

// The expected number of chance pairings as good as the match: pairings of
// `paired` subject stars with as many template stars, times the chance that
// one fits within the tolerance. A rigid fit is fixed by two stars and their
// distance must agree (one length), a similarity by two stars, an affine fit
// by three; every further star must land within the tolerance. Infinity when
// the stars are too few to fix the model with a constraint left over.
double shape_match_chance(const shape_match& match);

// The match's tolerance: the farthest of its pair distances, but at least
// twice the error that the centres' precision leaves on a pair (each centre
// is off by about its star width over its signal-to-noise ratio).
double shape_match_tolerance(const std::vector<double>& distances, const std::vector<double>& pair_errors);
