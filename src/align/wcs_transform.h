// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment that two images' WCS solutions give: every subject pixel
// carried to the sky by the subject's WCS and back onto the template by the
// template's, fitted as the one pixel transform over a grid of the frame.
#pragma once

#include <optional>
#include <string>

#include "align/orientation.h"

class celestial_wcs;

struct wcs_alignment {
    orientation transform;       // the least model (rigid, similarity, affine) within GRID_TOLERANCE
    double largest_residual = 0;  // pixels: the grid point farthest from the fit
};

// The transform from subject pixels to template pixels through both WCSs,
// fitted on an 11 x 11 grid over the subject's width x height frame: rigid,
// similarity or affine, the least that leaves no grid point more than 0.05 px
// off (else affine), mirrored when the two skies are. Nothing when a grid point
// does not convert or the grid's points do not fit any model within 2 px.
std::optional<wcs_alignment> wcs_alignment_of(celestial_wcs& template_wcs, celestial_wcs& subject_wcs,
                                              int subject_width, int subject_height);

// The same from two headers (cards of 80 characters), only when both are
// fitted solutions (align/header_solution.h): never from a nominal pointing.
std::optional<wcs_alignment> wcs_alignment_of_headers(const std::string& template_cards, int template_width,
                                                      int template_height, const std::string& subject_cards,
                                                      int subject_width, int subject_height);
