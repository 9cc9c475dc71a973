// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/candidate_overlays.h"

#include <cmath>
#include <string>

#include "gui/app.h"
#include "viewer/suspect_marks.h"

namespace {

// Screen pixels between a suspect's circle and a candidate's.
constexpr double RING_GAP = 4.0;

}  // namespace

// Rings the listed candidates of the subject on show and writes each one's rank to the upper right
// of its ring. Places are held in subject pixels: for the template slot they first go through
// aligned_orientation, then those too far off the image are skipped and the rest are scaled to the
// screen.
void candidates_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view) {
    if (app.display.marks_hidden) return;
    const viewer_state& viewer = app.viewer;
    const candidate_view_state& candidates = viewer.candidates;
    if (!candidates.shown || candidates.listed.empty()) return;
    if (n == TEMPLATE_SLOT && !viewer.aligned_orientation) return;  // where they lie on it is not known yet
    const double radius = std::round(suspect_circle_radius(view.zoom)) + RING_GAP;
    cairo_save(drawing);
    cairo_set_antialias(drawing, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(drawing, CANDIDATE_RED, CANDIDATE_GREEN, CANDIDATE_BLUE);
    cairo_select_font_face(drawing, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(drawing, 12.0);
    // The ring's radius in image pixels, plus one to spare: a radius of 14 at zoom 2 gives 8, so a
    // ring centred just off the image still shows its edge.
    const double reach = radius / view.zoom + 1.0;
    for (std::size_t i = 0; i < candidates.listed.size(); ++i) {
        const listed_candidate& entry = candidates.listed[i];
        // The list may hold candidates of many pairs.
        if (entry.subject_file != viewer.slot_filename[SUBJECT_SLOT]) continue;
        pixel_point at{entry.found.x, entry.found.y};
        if (n == TEMPLATE_SLOT) at = template_point_of(*viewer.aligned_orientation, at);
        // Put as a negation so that a NaN coordinate, which fails every comparison, is skipped
        // too.
        if (!(at.x > -reach && at.x < app.display.width + reach && at.y > -reach && at.y < app.display.height + reach)) {
            continue;
        }
        // The candidate's centre is a sub-pixel place: pixel centres lie at whole numbers.
        const double cx = (at.x + 0.5) * view.zoom + margin_left(view);
        // At zoom 4, row 10 has its centre at 42 below the margin.
        const double cy = (at.y + 0.5) * view.zoom + margin_top(view);
        cairo_set_line_width(drawing, static_cast<int>(i) == candidates.current ? 4.0 : 2.0);
        cairo_new_sub_path(drawing);
        cairo_arc(drawing, cx, cy, radius, 0.0, 2.0 * M_PI);
        cairo_stroke(drawing);
        const std::string rank = std::to_string(entry.found.rank);
        cairo_move_to(drawing, cx + radius + 2.0, cy - radius);
        cairo_show_text(drawing, rank.c_str());
        // The text leaves a current point behind; clearing it keeps later drawing from starting
        // there.
        cairo_new_path(drawing);
    }
    cairo_restore(drawing);
}
