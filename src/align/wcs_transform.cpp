// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel transform that two WCS solutions give.
#include "align/wcs_transform.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "align/header_solution.h"
#include "align/orientation_check.h"
#include "image/celestial_wcs.h"

namespace {

// With 11 points a side the spacing divides by GRID - 1 = 10, so both edges of the frame are
// sampled.
constexpr int GRID = 11;
constexpr double GRID_TOLERANCE = 0.05;  // pixels
constexpr double LARGEST_RESIDUAL = 2.0;  // pixels

// Carries each subject point through the fitted map and measures its distance from the template
// point with the same index, so both lists must be equally long and in the same order. No points
// give 0.
double largest_residual(const orientation& o, const star_positions& on_template, const star_positions& subject) {
    const transform_frame map = transform_frame_of(o);
    double largest = 0.0;
    for (int i = 0; i < subject.size(); ++i) {
        const pixel_point at = map.to_template({subject.x[i], subject.y[i]});
        largest = std::max(largest, std::hypot(at.x - on_template.x[i], at.y - on_template.y[i]));
    }
    return largest;
}

}  // namespace

std::optional<wcs_alignment> wcs_alignment_of(celestial_wcs& template_wcs, celestial_wcs& subject_wcs,
                                              int subject_width, int subject_height) {
    star_positions subject, on_template;
    for (int j = 0; j < GRID; ++j) {
        for (int i = 0; i < GRID; ++i) {
            // The 1.0 makes this floating-point division. A width of 101 gives x = 0, 10, ... 100,
            // the centres of the first and last pixels included.
            const double x = (subject_width - 1.0) * i / (GRID - 1), y = (subject_height - 1.0) * j / (GRID - 1);
            const std::optional<sky_position> sky = subject_wcs.sky_of(x, y);
            // One grid point that fails to convert ends the whole attempt, so a fit never rests on
            // part of the frame.
            if (!sky) return std::nullopt;
            const std::optional<std::pair<double, double>> pixel = template_wcs.pixel_of(*sky);
            if (!pixel || !std::isfinite(pixel->first) || !std::isfinite(pixel->second)) return std::nullopt;
            subject.x.push_back(x);
            subject.y.push_back(y);
            on_template.x.push_back(pixel->first);
            on_template.y.push_back(pixel->second);
        }
    }
    // Point k of one list belongs to point k of the other, so the same identity index serves both
    // sides of every fit.
    std::vector<int> index(subject.x.size());
    for (std::size_t k = 0; k < index.size(); ++k) index[k] = static_cast<int>(k);
    // The affine fit tells whether the skies are mirrored: its determinant.
    orientation start;
    start.model = transform_model::affine;
    const orientation affine = orientation_least_squares(on_template, subject, index, index, start);
    const linear_part l = affine.affine;
    // A zero determinant means the map collapses the frame onto a line or point. The negated
    // comparison also turns away NaN, which a plain test for zero would let through.
    if (affine.model != transform_model::affine || !(std::abs(l.xx * l.yy - l.xy * l.yx) > 0.0)) return std::nullopt;
    // For example, xx = -1, yy = 1 and no cross terms give -1, a mirrored sky; a pure rotation
    // gives +1.
    const bool mirrored = l.xx * l.yy - l.xy * l.yx < 0.0;
    // Must be set before the loop, since the rigid and similarity fits start from this handedness.
    start.mirrored = mirrored;
    std::optional<wcs_alignment> best;
    // Ordered from fewest freedoms to most, so the first model within tolerance is the simplest
    // one. A pure change of scale fails as rigid and returns as similarity.
    for (const transform_model model : {transform_model::rigid, transform_model::similarity, transform_model::affine}) {
        start.model = model;
        const orientation fit = orientation_least_squares(on_template, subject, index, index, start);
        const double residual = largest_residual(fit, on_template, subject);
        if (residual <= GRID_TOLERANCE) return wcs_alignment{fit, residual};
        // Only the affine fit may miss the tight tolerance: a residual of 0.8 pixels is kept for
        // affine but dropped for rigid. Above 2 pixels best stays empty.
        if (model == transform_model::affine && residual <= LARGEST_RESIDUAL) best = wcs_alignment{fit, residual};
    }
    return best;
}

std::optional<wcs_alignment> wcs_alignment_of_headers(const std::string& template_cards, int template_width,
                                                      int template_height, const std::string& subject_cards,
                                                      int subject_width, int subject_height) {
    // Both headers must pass before either is parsed. The template's size is needed only for this
    // check, as the grid covers the subject's frame alone.
    if (header_wcs_kind_of(template_cards, template_width, template_height) != header_wcs_kind::fitted ||
        header_wcs_kind_of(subject_cards, subject_width, subject_height) != header_wcs_kind::fitted)
        return std::nullopt;
    const std::unique_ptr<celestial_wcs> template_wcs = celestial_wcs::from_cards(template_cards);
    const std::unique_ptr<celestial_wcs> subject_wcs = celestial_wcs::from_cards(subject_cards);
    if (!template_wcs || !subject_wcs) return std::nullopt;
    return wcs_alignment_of(*template_wcs, *subject_wcs, subject_width, subject_height);
}
