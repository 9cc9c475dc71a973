// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a fitted orientation against every star of both images, and
// refining it on the stars that bear it out.
//
// The triangles and the simplex fit rest on a few dozen of the brightest
// stars; a chance agreement of triangles, or a pattern that is not on the sky
// (hot pixels of the camera), can give them a wrong orientation that they fit
// well. Mapping all stars of the subject onto the template tells a real
// alignment (most stars land on a star) from such a one (hardly any do).
#pragma once

#include <cmath>
#include <vector>

#include "align/orientation_fit.h"

// Star centres of one image, best first, as parallel arrays, with how well
// each centre is known (its signal over the noise; empty: all alike).
struct star_positions {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> precision;
    int size() const { return static_cast<int>(x.size()); }
};

// The pairs of stars that an orientation brings together, and how well.
struct orientation_agreement {
    int confirmed = 0;  // subject stars with a template star within the radius
    int compared = 0;   // stars that both images could show: the fewer of the
                        // subject stars landing on the template and the
                        // template stars landing on the subject
    double rms = 0.0;   // of the confirmed pairs' distances, pixels
    // Of the brightest subject stars that land on the template (up to
    // BRIGHT_STARS of them), how many there are and how many agree: stars
    // that both images show clearly, unlike the faintest, where one image's
    // noise peaks meet the other's.
    int bright_compared = 0;
    int bright_confirmed = 0;
    std::vector<int> template_star;  // the confirmed pairs, by index
    std::vector<int> subject_star;
    std::vector<double> distance;  // of each pair, pixels
};

constexpr int BRIGHT_STARS = 50;

// The template's stars sorted into square cells, for nearest-star look-ups.
class star_grid {
public:
    star_grid(const star_positions& stars, double cell_size);
    // The nearest star within radius of (x, y), or -1.
    int nearest(double x, double y, double radius) const;

private:
    const star_positions& stars_;
    double cell_ = 1.0;
    double min_x_ = 0.0, min_y_ = 0.0;
    int columns_ = 0, rows_ = 0;
    std::vector<int> start_;  // columns_ * rows_ + 1 offsets into order_
    std::vector<int> order_;  // star indices, cell by cell
};

// Maps every subject star onto the template and pairs it with the nearest
// template star within radius; a template star takes at most one subject
// star (the closer). Frames are width x height pixels; a star counts as
// compared when it lands inside the other frame.
orientation_agreement orientation_agree(const orientation& o, const star_positions& template_stars,
                                        const star_grid& template_grid, int template_width, int template_height,
                                        const star_positions& subject_stars, int subject_width, int subject_height,
                                        double radius);

// How many subject stars land within radius of some template star: the
// quick count by which triangle hypotheses are ranked (no pairing).
int orientation_count_agreeing(const orientation& o, const star_grid& template_grid,
                               const star_positions& subject_stars, double radius);

// The same count, and how many of the subject stars land inside the
// width x height template at all: what a chance agreement is reckoned from
// when the hypotheses differ in scale (a small scale crowds every subject
// star onto the template, a large one only a few).
struct landing_count {
    int agreeing = 0;
    int landed = 0;
};
landing_count orientation_count_landing(const orientation& o, const star_grid& template_grid, int template_width,
                                        int template_height, const star_positions& subject_stars, double radius);

// The least-squares transform of the start's model (rigid: rotation and
// offsets; similarity: and a scale; affine: any linear part; poly2: that and
// second-order terms), mirrored as the start is, that carries the paired
// subject stars onto their template stars, each pair weighted by the inverse
// variance of its two centres when both lists give their precision.
// Identical pairs give exactly (0, 0, 0). Fewer than two pairs (three for
// affine, not all in a line; six for poly2, not all on one conic) give the
// start back.
orientation orientation_least_squares(const star_positions& template_stars, const star_positions& subject_stars,
                                      const std::vector<int>& template_star, const std::vector<int>& subject_star,
                                      const orientation& start);
