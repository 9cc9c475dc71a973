// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/candidate_steps.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "gui/app.h"
#include "viewer/batch_search.h"
#include "viewer/candidate_panel.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"
#include "viewer/window_search.h"

namespace {

// Steps through the listed candidates and lets the user accept or reject the one on show.
// candidate_step works out an index and hands it to candidate_go_to, which brings the candidate's
// pair on show if needed, records the index, centres the view, selects the row and reports the
// place in the status line. Accepting and rejecting both start from candidates.current and go
// ahead only when that candidate's subject is in the subject slot. All of them share
// app.viewer.candidates, where current is an index into listed, or -1 for none.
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
    // This points into candidates.listed, so it is valid only until that list changes.
    return &entry;
}

}  // namespace

// Counts by position in the list, not by rank: once rank 2 of a pair has been rejected, rank 3 is
// announced as candidate 2. The subject's name is added when the night's list is on show, as its
// entries may come from different pairs.
void candidate_say(tarvelox_app& app, int index) {
    const candidate_view_state& candidates = app.viewer.candidates;
    if (index < 0 || index >= static_cast<int>(candidates.listed.size())) return;
    const listed_candidate& entry = candidates.listed[static_cast<std::size_t>(index)];
    const std::string of_subject = app.viewer.night.listed ? " (" + entry.subject_file + ")" : "";
    status_line_show(app.window, "Candidate " + std::to_string(index + 1) + " of " +
                                     std::to_string(candidates.listed.size()) + of_subject + ": " +
                                     place_text(entry.found) + ".");
}

void candidate_go_to(tarvelox_app& app, int index) {
    candidate_view_state& candidates = app.viewer.candidates;
    if (index < 0 || index >= static_cast<int>(candidates.listed.size())) return;
    // A copy, so that the entry stays usable even if showing its pair or starting a search changes
    // the list.
    const listed_candidate entry = candidates.listed[static_cast<std::size_t>(index)];
    const viewer_state& viewer = app.viewer;
    // Both names count, since one subject may be paired with more than one template.
    const bool other_pair = entry.subject_file != viewer.slot_filename[SUBJECT_SLOT] ||
                            entry.template_file != viewer.slot_filename[TEMPLATE_SLOT];
    // A candidate of the night on another pair: that pair comes on show
    // first, as the batch's navigation shows it.
    // Its own search (aligning it first) then makes the Result's difference.
    if (viewer.night.listed && other_pair) {
        if (!batch_search_show_pair(app, entry)) {
            status_line_show(app.window, "The pair of " + entry.subject_file + " is no longer in the batch list.");
            return;
        }
        search_this_image_clicked(nullptr, &app);
    }
    // Set only after the pair is on show, so the early return above keeps the old index. It also
    // comes before the row is selected, so that the panel and the list agree.
    candidates.current = index;
    view_centre_on(app, entry.found.x, entry.found.y, CANDIDATE_ZOOM);
    candidate_panel_select(app, index);
    candidate_say(app, index);
    // The thicker ring has to move to the new candidate even when the view itself did not.
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}

void candidate_step(tarvelox_app& app, int direction) {
    candidate_view_state& candidates = app.viewer.candidates;
    // An empty night's list is only reported; no search of the pair on show is started for it.
    if (app.viewer.night.listed && candidates.listed.empty()) {
        status_line_show(app.window, batch_search_running(app) ? "No candidates found by the batch search yet."
                                                               : "No candidates in the batch search.");
        return;
    }
    if (!candidates.shown) {
        // Nothing can be stepped to yet, so the direction is kept for when the result arrives and
        // the search is asked for now.
        candidates.step_when_found = direction;
        search_this_image_clicked(nullptr, &app);
        return;
    }
    const int count = static_cast<int>(candidates.listed.size());
    if (count == 0) {
        status_line_show(app.window, "No candidates on this pair.");
        return;
    }
    // With none on show, J starts at the first and K at the last. Otherwise the index wraps round:
    // of 5, J from 4 gives 0, and K from 0 gives (-1 + 5) % 5 = 4. Adding count is needed because
    // % keeps the minus sign in C++.
    const int index = candidates.current < 0 ? (direction > 0 ? 0 : count - 1)
                                             : ((candidates.current + direction) % count + count) % count;
    candidate_go_to(app, index);
}

void candidate_accept(tarvelox_app& app) {
    const listed_candidate* entry = candidate_on_show(app);
    if (entry == nullptr) return;
    // Suspects are marked on whole pixels, so 102.6 becomes 103.
    const int x = static_cast<int>(std::lround(entry->found.x));
    const int y = static_cast<int>(std::lround(entry->found.y));
    // Dividing by the zoom turns the circle's screen radius into subject pixels: 12 on screen at
    // zoom 4 reaches 3.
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
    // Copied because the erase below ends the life of the entry, while the message still needs its
    // place.
    const candidate found = entry->found;
    // Recorded before the erase, while the entry can still name its pair. candidates_to_list
    // checks these places, so a repeated search of the pair does not list the candidate again.
    candidates.rejected[pair_key(entry->template_file, entry->subject_file)].push_back({found.x, found.y});
    candidates.listed.erase(candidates.listed.begin() + candidates.current);
    // J goes on to the one that took its place.
    --candidates.current;
    // The rows are rebuilt because those after the erased candidate have all moved up by one, and
    // a click relies on row and list index being equal.
    candidate_panel_fill(app);
    char text[160];
    std::snprintf(text, sizeof text,
                  app.viewer.night.listed ? "Candidate at (%.1f, %.1f) rejected; %zu left in the batch."
                                          : "Candidate at (%.1f, %.1f) rejected; %zu left on this pair.",
                  found.x, found.y, candidates.listed.size());
    status_line_show(app.window, text);
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}
