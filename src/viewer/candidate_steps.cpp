#include "viewer/candidate_steps.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "gui/app.h"
#include "viewer/candidate_panel.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"
#include "viewer/window_search.h"

namespace {

std::string place_text(const candidate& found) {
    char text[160];
    std::snprintf(text, sizeof text, "S/N %.1f at (%.1f, %.1f)", found.snr, found.x, found.y);
    std::string place = text;
    if (found.sky) {
        std::snprintf(text, sizeof text, ", RA %.6f, Dec %+.6f", found.sky->ra_degrees, found.sky->dec_degrees);
        place += text;
    }
    return place;
}

// The candidate on show, when it is of the subject on show; else null and
// the status line says why.
const listed_candidate* candidate_on_show(tarvelox_app& app) {
    const candidate_view_state& candidates = app.viewer.candidates;
    if (candidates.current < 0 || candidates.current >= static_cast<int>(candidates.listed.size())) {
        status_line_show(app.window, "No candidate on show: press J to step to one.");
        return nullptr;
    }
    const listed_candidate& entry = candidates.listed[static_cast<std::size_t>(candidates.current)];
    if (entry.subject_file != app.viewer.slot_filename[SUBJECT_SLOT]) {
        status_line_show(app.window, "The candidate is of " + entry.subject_file + ", which is not on show.");
        return nullptr;
    }
    return &entry;
}

}  // namespace

void candidate_go_to(tarvelox_app& app, int index) {
    candidate_view_state& candidates = app.viewer.candidates;
    if (index < 0 || index >= static_cast<int>(candidates.listed.size())) return;
    candidates.current = index;
    const listed_candidate& entry = candidates.listed[static_cast<std::size_t>(index)];
    view_centre_on(app, entry.found.x, entry.found.y, CANDIDATE_ZOOM);
    candidate_panel_select(app, index);
    status_line_show(app.window, "Candidate " + std::to_string(index + 1) + " of " +
                                     std::to_string(candidates.listed.size()) + ": " + place_text(entry.found) + ".");
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}

void candidate_step(tarvelox_app& app, int direction) {
    candidate_view_state& candidates = app.viewer.candidates;
    if (!candidates.shown) {
        candidates.step_when_found = direction;
        search_this_image_clicked(nullptr, &app);
        return;
    }
    const int count = static_cast<int>(candidates.listed.size());
    if (count == 0) {
        status_line_show(app.window, "No candidates on this pair.");
        return;
    }
    const int index = candidates.current < 0 ? (direction > 0 ? 0 : count - 1)
                                             : ((candidates.current + direction) % count + count) % count;
    candidate_go_to(app, index);
}

void candidate_accept(tarvelox_app& app) {
    const listed_candidate* entry = candidate_on_show(app);
    if (entry == nullptr) return;
    const int x = static_cast<int>(std::lround(entry->found.x));
    const int y = static_cast<int>(std::lround(entry->found.y));
    const double zoom = view_now(app).zoom;
    // A mark there already would be taken away by the mark's toggle.
    if (!app.display.marks_hidden &&
        suspect_near(app.viewer.suspects, entry->subject_file, x, y, suspect_circle_radius(zoom) / zoom) >= 0) {
        status_line_show(app.window, "The candidate at (" + std::to_string(x) + "," + std::to_string(y) +
                                         ") is marked as a suspect already.");
        return;
    }
    suspect_toggle(app, SUBJECT_SLOT, x, y, zoom);
}

void candidate_reject(tarvelox_app& app) {
    const listed_candidate* entry = candidate_on_show(app);
    if (entry == nullptr) return;
    candidate_view_state& candidates = app.viewer.candidates;
    const candidate found = entry->found;
    candidates.rejected[pair_key(entry->template_file, entry->subject_file)].push_back({found.x, found.y});
    candidates.listed.erase(candidates.listed.begin() + candidates.current);
    // J goes on to the one that took its place.
    --candidates.current;
    candidate_panel_fill(app);
    char text[160];
    std::snprintf(text, sizeof text, "Candidate at (%.1f, %.1f) rejected; %zu left on this pair.", found.x, found.y,
                  candidates.listed.size());
    status_line_show(app.window, text);
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}
