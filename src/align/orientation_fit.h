// SPDX-License-Identifier: GPL-3.0-or-later
// The orientation fit: from the triangle matches of pattern recognition to
// the offset and rotation that carry subject pixel coordinates onto template
// pixel coordinates. A Nelder-Mead simplex (GSL) minimises the squared
// position residuals of the matched star pairs; after each fit the worst pair
// is dropped while it is far out of line with the rest, and the fit repeats.
//
// Each fit works on a star pair table of its own, handed to the minimiser
// through the objective's params, so fits may run side by side.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gsl/gsl_multimin.h>

#include "align/orientation.h"
#include "align/source_list.h"
#include "align/triplets.h"


// One row per star pair, three rows per triangle match (apex, second, third),
// as flat columns. A star in several matched triangles has a row for each.
// Positions are the stars' refined centres where the source lists have them,
// else their peak pixels.
struct star_pair_table {
    std::vector<double> template_x;  // the template star
    std::vector<double> template_y;
    std::vector<double> subject_x;  // the subject star
    std::vector<double> subject_y;
    std::vector<std::int32_t> rejected;  // 1 once dropped as an outlier
    bool log_misfits = false;            // log every evaluation of the objective
    int rows() const { return static_cast<int>(rejected.size()); }
};

// The simplex works on (X / 20, Y / 20, rotation / 0.1): a unit step is 20
// pixels or 0.1 radian.
constexpr double FIT_OFFSET_SCALE = 20.0;
constexpr double FIT_ROTATION_SCALE = 0.1;
// Stop when the simplex is smaller than this, in scaled units.
constexpr double FIT_SIZE_TOLERANCE = 0.01;
// Simplex iterations shared by the first fit and all refits.
constexpr int FIT_MAX_ITERATIONS = 500;

// Checks that there is a match to fit. With none it reports "alignment_fit:
// No match ..." through gui_error and sets status to 1. Never sets status to 0.
void alignment_fit(const triplet_match_list& matches, int& status);

// The star pair table of the matches, three rows a match, nothing rejected:
// for each match the apex, second and third stars, template positions from
// template_sources, subject positions from subject_sources. The catalogues
// and source lists must be those the matches were made from.
star_pair_table star_pair_table_make(const triplet_match_list& matches, const triplet_catalogue& template_catalogue,
                                     const triplet_catalogue& subject_catalogue, const source_list& template_sources,
                                     const source_list& subject_sources);

// Fits the table, drops outliers (marking them rejected in the table) and
// refits until none is dropped. Never fails; with no rows it returns (0, 0, 0).
orientation orientation_fit(star_pair_table& table);

// Makes the star pair table of the matches and fits it; verbose logs every
// evaluation of the objective.
orientation orientation_fit(const triplet_match_list& matches, const triplet_catalogue& template_catalogue,
                            const triplet_catalogue& subject_catalogue, const source_list& template_sources,
                            const source_list& subject_sources, bool verbose = false);

// The objective handed to the minimiser: the sum of squared residuals over
// the rows not rejected, at the scaled parameters. Logs one line per call
// when the table's log_misfits is on. params is the const star_pair_table* to fit.
double orientation_misfit(const gsl_vector* scaled, void* params);

// Drops (marks rejected) the worst row of the table not yet rejected when its
// residual distance at (X, Y, rotation) exceeds three times the mean; returns
// its index, or -1 when nothing is dropped (never while three or fewer rows
// remain).
int orientation_reject_outlier(star_pair_table& table, double x_offset, double y_offset, double rotation);

// One simplex fit of objective (dimension 3) from the scaled start point with
// unit step sizes. Each iteration adds 1 to iterations; the fit stops when
// the simplex size is below FIT_SIZE_TOLERANCE, when an iteration reports an
// error, or when iterations has reached FIT_MAX_ITERATIONS, but always
// performs at least one iteration. Returns the best point found (the start
// point when the minimiser cannot be set up). GSL errors never end the
// program: its error handler is off during the fit.
std::array<double, 3> orientation_simplex(gsl_multimin_function& objective, const std::array<double, 3>& start,
                                          int& iterations);
