// SPDX-License-Identifier: GPL-3.0-or-later
// The rigid transform (offset and rotation, no scale, no flip) between two
// frames of one field from their star centroids: stars paired near a rough
// shift found by voting, then a least-squares fit with outliers clipped.
// The result is in the aligner's orientation convention:
//   x_T =  x_S cos(rotation) + y_S sin(rotation) - x_offset
//   y_T = -x_S sin(rotation) + y_S cos(rotation) - y_offset
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "support/star_centroids.h"

struct rigid_star_fit_settings {
    double largest_shift = 200.0;  // pixels: the vote looks for the shift up to this far
    int voting_stars = 60;         // brightest stars of each frame that vote
    double pair_radius = 2.0;      // pixels: a pair's residual at most this after the rough shift is refined
    double clip_sigmas = 3.0;      // pairs further than this many rms from the fit are dropped
};

struct star_position_pair {
    double template_x, template_y, subject_x, subject_y;
};

struct rigid_star_fit {
    double x_offset = 0.0;
    double y_offset = 0.0;
    double rotation = 0.0;  // radians
    double rms = 0.0;       // residual of the stars used, pixels (both axes together)
    int stars = 0;          // pairs used in the final fit
    int voters = 0;         // pairs that voted for the rough shift
    // 1-sigma uncertainties from the residuals: the rotation (radians), and
    // the mapped position at the stars' mean and, roughly, at a corner of the
    // frame (pixels).
    double rotation_uncertainty = 0.0;
    double centre_uncertainty = 0.0;
    double corner_uncertainty = 0.0;
    std::vector<star_position_pair> pairs;  // the pairs used
};

// Template position of a subject pixel under the fitted transform.
std::array<double, 2> rigid_to_template(const rigid_star_fit& fit, double xs, double ys);

// Nothing when fewer than six pairs survive. width and height are the
// subject frame's, for the uncertainties.
std::optional<rigid_star_fit> fit_rigid_transform(const std::vector<star_centroid>& template_stars,
                                                  const std::vector<star_centroid>& subject_stars, int width,
                                                  int height, const rigid_star_fit_settings& settings);
