// SPDX-License-Identifier: GPL-3.0-or-later
// Small pictures of candidates for a quick look: the aligned template, the
// subject and their difference side by side about each candidate.
#pragma once

#include <string>
#include <vector>

#include "image/display_transform.h"
#include "image/image_record.h"
#include "image/rgb_picture.h"
#include "platform/output_guard.h"
#include "search/candidates.h"
#include "search/psf_matched_difference.h"

// Pixels a panel is wide and high, and the gap between two panels.
constexpr int STAMP_SIDE = 64;
constexpr int STAMP_GAP = 2;

// The stretch of one pair's difference panels, as the window draws a
// difference: mid grey at zero, white and black five noise deviations (the
// frame's median noise) away.
display_transform stamp_difference_stretch(const psf_matched_difference& difference);

// The triptych about (x, y) (subject pixels, 0-based): panels of STAMP_SIDE
// px with the pixel nearest (x, y) at (STAMP_SIDE / 2, STAMP_SIDE / 2) of
// each, image row 0 at the top as the window draws it. The template and
// subject panels take the window's Auto stretch with the levels of the
// panel's own pixels, so that a candidate on a galaxy shows the galaxy's
// structure rather than its white core. Outside the frame a panel is black;
// a masked difference pixel is mid grey (no change known). The images and
// the difference planes must be of one size.
rgb_picture candidate_stamp(const image_record& aligned_template, const image_record& subject,
                            const psf_matched_difference& difference, const display_transform& difference_stretch,
                            double x, double y);

// A stamp's file name: stem (a plain file name of the pair, no folder), an
// underscore, the candidate's rank and ".jpg".
std::string candidate_stamp_name(const std::string& stem, int rank);

// What write_candidate_stamps wrote.
struct written_stamps {
    std::vector<std::string> names;  // one a candidate, in the candidates' order, while all went well
    std::string failure;             // why a stamp was not written; empty when all were
};

// Writes a JPEG stamp a candidate at folder + candidate_stamp_name(stem,
// rank) (folder ends with its separator or is empty), each atomically. A
// name the guard refuses is not written; the first failure is reported
// through gui_error, ends the writing and is returned.
written_stamps write_candidate_stamps(const std::string& folder, const std::string& stem, const output_guard& guard,
                                      const image_record& aligned_template, const image_record& subject,
                                      const psf_matched_difference& difference,
                                      const std::vector<candidate>& candidates);
