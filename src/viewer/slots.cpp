// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/slots.h"

#include "gui/app.h"
#include "viewer/background_work.h"
#include "viewer/candidate_panel.h"
#include "viewer/display.h"
#include "viewer/look_ahead.h"
#include "viewer/slot_captions.h"
#include "viewer/status_line.h"
#include "viewer/window_alignment.h"

namespace {

// Shows slot n as it was last rendered; the handlers of the two file slots,
// which are never computed on demand.
gboolean show_rendered_slot(tarvelox_app& app, int n) {
    if (app.viewer.viewer_busy) return TRUE;
    app.viewer.viewer_busy = 1;
    app.viewer.blink_active = 0;
    describe_slot(app, n);
    present_slot(app, n);
    app.viewer.current_slot = n;
    app.viewer.viewer_busy = 0;
    return TRUE;
}

// Shows slot n, the aligned template or the Result, of the pair on show:
// when the pair was loaded since its last alignment, it is aligned first (in
// the background; the slot shows empty and says so meanwhile), and the
// difference follows.
gboolean show_made_slot(tarvelox_app& app, int n) {
    if (app.viewer.viewer_busy) return TRUE;
    app.viewer.viewer_busy = 1;
    app.viewer.blink_active = 0;
    app.viewer.alignment_wanted_by = n;
    if (app.viewer.alignment_stale) {
        if (!app.viewer.slot_filename[TEMPLATE_SLOT].empty() && !app.viewer.slot_filename[SUBJECT_SLOT].empty()) {
            align_pair_on_show(app, n);
            return TRUE;
        }
        app.viewer.stale_products.clear();
        app.viewer.alignment_stale = 0;
        app.viewer.aligned_missing_reason =
            app.viewer.slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject" : "no subject";
        status_line_show(app.window, "No aligned template: " + app.viewer.aligned_missing_reason + ".");
    }
    present_made_slot(app, n);
    return TRUE;
}

}  // namespace

gboolean show_template(GtkWidget*, gpointer data) { return show_rendered_slot(app_of(data), TEMPLATE_SLOT); }
gboolean show_subject(GtkWidget*, gpointer data) { return show_rendered_slot(app_of(data), SUBJECT_SLOT); }
gboolean show_aligned_template(GtkWidget*, gpointer data) { return show_made_slot(app_of(data), ALIGNED_SLOT); }
gboolean show_result(GtkWidget*, gpointer data) { return show_made_slot(app_of(data), RESULT_SLOT); }

gboolean blink_start(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    // Blinking against an empty aligned slot shows nothing new; it is refused
    // with the reason (a stale slot is made first, and checked then).
    if (!app.viewer.viewer_busy && !app.viewer.alignment_stale && app.viewer.slot_image[ALIGNED_SLOT] == nullptr) {
        const std::string reason = !app.viewer.aligned_missing_reason.empty()        ? app.viewer.aligned_missing_reason
                                   : app.viewer.slot_filename[TEMPLATE_SLOT].empty() ? "no template for this subject"
                                   : app.viewer.slot_filename[SUBJECT_SLOT].empty()  ? "no subject"
                                                                                     : "it has not been made";
        status_line_show(app.window, "Blink needs an aligned template: " + reason + ".");
        return TRUE;
    }
    app.viewer.blink_phase = 1;
    app.viewer.blink_active = 1;
    blink_tick(&app);
    return TRUE;
}

gboolean blink_tick(gpointer data) {
    tarvelox_app& app = app_of(data);
    // While the aligned template is being made the tick waits: the slot
    // handlers would return at once, and the labels would name a slot that
    // is not on show.
    if (!app.viewer.blink_active || app.viewer.viewer_busy) return TRUE;
    if (app.viewer.blink_phase == 0) {
        app.viewer.blink_phase = 1;
        show_subject(nullptr, &app);
    } else {
        app.viewer.blink_phase = 0;
        show_aligned_template(nullptr, &app);
        // An aligned slot that stays empty ends the blink; its caption and
        // the status line say why.
        if (app.viewer.slot_image[ALIGNED_SLOT] == nullptr && !app.viewer.aligning) return TRUE;
    }
    set_blink_labels(app);
    app.viewer.blink_active = 1;
    return TRUE;
}

void viewer_settle(tarvelox_app& app) {
    for (;;) {
        if (app.viewer.alignment_start_pending) start_alignment(app);
        if (!viewer_worker().busy()) return;
        viewer_worker().finish_all();
    }
}

void slots_release(viewer_state& viewer) {
    viewer_worker().stop();
    forget_queued_start(viewer);
    viewer.prepared.reset();
    for (image_ptr& image : viewer.slot_image) image.reset();
    viewer.aligned_matched.reset();
    viewer.stale_products.clear();
    viewer.candidates.result.reset();
    viewer.aligned_subject_stars.reset();
    for (std::vector<pixel_change>& comb : viewer.slot_comb) comb.clear();
    for (std::string& folder : viewer.slot_folder) folder.clear();
}

void viewer_reset(tarvelox_app& app) {
    slots_release(app.viewer);
    app.viewer.current_slot = TEMPLATE_SLOT;
    for (double& factor : app.viewer.slot_brightness_factor) factor = 1.0;
    for (std::string& name : app.viewer.slot_filename) name.clear();
    for (std::string& name : app.viewer.slot_object_name) name.clear();
    app.viewer.viewer_busy = app.viewer.blink_active = app.viewer.blink_phase = app.viewer.alignment_stale = 0;
    app.viewer.alignment_start_pending = false;
    app.viewer.aligning = false;
    app.viewer.aligned_missing_reason.clear();
    app.viewer.result_missing_reason.clear();
    app.viewer.making_difference = false;
    app.viewer.result_is_difference = false;
    app.viewer.result_is_search = false;
    app.viewer.candidates = candidate_view_state{};
    candidate_panel_fill(app);
    app.viewer.aligned_orientation.reset();
    app.viewer.alignment_wanted_by = ALIGNED_SLOT;
    ++app.viewer.alignment_generation;
    ++app.viewer.look_ahead_generation;
    app.display.width = app.display.height = 0;
    app.display.transform_type = TRANSFORM_LINEAR;
}

