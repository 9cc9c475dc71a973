// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/window_search.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/config.h"
#include "gui/app.h"
#include "viewer/background_work.h"
#include "viewer/candidate_panel.h"
#include "viewer/candidate_steps.h"
#include "viewer/display.h"
#include "viewer/look_ahead.h"
#include "viewer/slot_captions.h"
#include "viewer/slot_loading.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"

namespace {

struct slot_tags {
    std::uint64_t tag[2] = {0, 0};
};

slot_tags tags_on_show(const viewer_state& viewer) {
    return {{viewer.slot_load_tag[TEMPLATE_SLOT], viewer.slot_load_tag[SUBJECT_SLOT]}};
}

bool same(const std::uint64_t a[2], const slot_tags& b) { return a[0] == b.tag[0] && a[1] == b.tag[1]; }

void redraw(const tarvelox_app& app) {
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}

// The search's difference goes into the Result slot, in place of the
// brightness match's.
void install_difference(tarvelox_app& app, image_ptr difference) {
    viewer_state& viewer = app.viewer;
    if (viewer.result_is_difference && viewer.slot_image[RESULT_SLOT] != nullptr) {
        viewer.stale_products.push_back(std::move(viewer.slot_image[RESULT_SLOT]));
    }
    viewer.slot_image[RESULT_SLOT] = std::move(difference);
    viewer.result_is_difference = true;
    viewer.result_is_search = true;
    viewer.making_difference = false;
    viewer.result_missing_reason.clear();
    gui_imagedisplay(app, RESULT_SLOT);
    if (!viewer.blink_active && viewer.current_slot == RESULT_SLOT && !viewer.viewer_busy) {
        describe_slot(app, RESULT_SLOT);
        present_slot(app, RESULT_SLOT);
    }
}

// The result of the pair on show goes on show: listed, drawn, its
// difference in the Result, and what it came to in the status line.
void show_candidates(tarvelox_app& app) {
    viewer_state& viewer = app.viewer;
    candidate_view_state& candidates = viewer.candidates;
    candidates.shown = true;
    if (viewer.night.listed) {
        // The night's list stays, and the candidate on show with it: the
        // pair's own search brings the difference.
        candidates.step_when_found = 0;
        if (candidates.result->difference != nullptr) install_difference(app, std::move(candidates.result->difference));
        const int current = candidates.current;
        if (!candidates.result->list.refused.empty()) {
            status_line_show(app.window, candidates.result->summary);
        } else if (current >= 0 && current < static_cast<int>(candidates.listed.size()) &&
                   candidates.listed[static_cast<std::size_t>(current)].subject_file ==
                       viewer.slot_filename[SUBJECT_SLOT]) {
            candidate_say(app, current);  // again, after what the alignment said
        }
        redraw(app);
        return;
    }
    candidates.listed = candidates_to_list(candidates.result->list, viewer.slot_filename[TEMPLATE_SLOT],
                                           viewer.slot_filename[SUBJECT_SLOT], candidates.rejected);
    candidates.current = -1;
    if (candidates.result->difference != nullptr) install_difference(app, std::move(candidates.result->difference));
    candidate_panel_fill(app);
    status_line_show(app.window, candidates.result->summary);
    redraw(app);
    const int step = candidates.step_when_found;
    candidates.step_when_found = 0;
    if (step != 0) candidate_step(app, step);
}

// A result for the slots with these tags; kept when they are still on show.
void offer_result(tarvelox_app& app, std::shared_ptr<window_pair_search> result, const slot_tags& tags) {
    candidate_view_state& candidates = app.viewer.candidates;
    if (!same(tags.tag, tags_on_show(app.viewer))) return;
    if (candidates.result != nullptr && same(candidates.result_tags, tags)) return;  // the first one back serves
    candidates.result = std::move(result);
    candidates.result_tags[0] = tags.tag[0];
    candidates.result_tags[1] = tags.tag[1];
    if (candidates.wanted) show_candidates(app);
}

// Copies of the aligned pair on show for its search; false when it is not
// aligned (or memory runs out).
bool inputs_of_pair_on_show(const viewer_state& viewer, pair_search_inputs& inputs) {
    if (viewer.alignment_stale || viewer.aligning || viewer.slot_image[ALIGNED_SLOT] == nullptr ||
        viewer.slot_image[SUBJECT_SLOT] == nullptr || viewer.aligned_subject_stars == nullptr) {
        return false;
    }
    try {
        inputs.subject = image_as_read(*viewer.slot_image[SUBJECT_SLOT], viewer.slot_comb[SUBJECT_SLOT]);
        inputs.aligned_template = image_copy(*viewer.slot_image[ALIGNED_SLOT]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (inputs.subject == nullptr || inputs.aligned_template == nullptr) return false;
    inputs.subject_stars = viewer.aligned_subject_stars;
    inputs.subject_path = viewer.slot_folder[SUBJECT_SLOT] + viewer.slot_filename[SUBJECT_SLOT];
    return true;
}

// Searches the slots on show on the worker; the result is offered for them
// when it is back. The job reads none of the app.
void post_search(tarvelox_app& app, std::shared_ptr<const pair_search_inputs> inputs, bool look_ahead) {
    const slot_tags tags = tags_on_show(app.viewer);
    app.viewer.candidates.searching = true;
    app.viewer.candidates.search_tags[0] = tags.tag[0];
    app.viewer.candidates.search_tags[1] = tags.tag[1];
    viewer_worker().post(
        [app = &app, inputs, tags]() -> background_worker::delivery {
            auto result = std::make_shared<window_pair_search>(run_pair_search(*inputs));
            return [app, result, tags] {
                candidate_view_state& candidates = app->viewer.candidates;
                if (same(candidates.search_tags, tags)) candidates.searching = false;
                offer_result(*app, result, tags);
            };
        },
        look_ahead);
}

// The look-ahead holds a search of the very slots on show, made with the
// settings in force.
bool prepared_search_fits_slots(const viewer_state& viewer) {
    const prepared_pair* pair = viewer.prepared.get();
    return pair != nullptr && pair->search != nullptr &&
           pair->installed_tag[TEMPLATE_SLOT] == viewer.slot_load_tag[TEMPLATE_SLOT] &&
           pair->installed_tag[SUBJECT_SLOT] == viewer.slot_load_tag[SUBJECT_SLOT] &&
           pair->settings == alignment_settings_of(current_settings);
}

}  // namespace

void search_pair_loaded(tarvelox_app& app) {
    if (!prepared_search_fits_slots(app.viewer)) return;
    std::shared_ptr<window_pair_search> result = std::move(app.viewer.prepared->search);
    app.viewer.prepared->search.reset();
    offer_result(app, std::move(result), tags_on_show(app.viewer));
}

void search_prepared_pair(tarvelox_app& app) {
    const std::shared_ptr<prepared_pair> pair = app.viewer.prepared;
    if (pair == nullptr || pair->search_inputs == nullptr) return;
    std::shared_ptr<const pair_search_inputs> inputs = std::move(pair->search_inputs);
    pair->search_inputs.reset();
    // The delivery finds the pair again only while the look-ahead still holds it.
    std::weak_ptr<prepared_pair> target = pair;
    viewer_worker().post(
        [app = &app, inputs, target]() -> background_worker::delivery {
            auto result = std::make_shared<window_pair_search>(run_pair_search(*inputs));
            return [app, result, target] {
                const std::shared_ptr<prepared_pair> held = target.lock();
                if (held == nullptr || held != app->viewer.prepared) return;
                held->search = result;
                search_pair_loaded(*app);  // it may be on show already
            };
        },
        true);
}

void search_after_products(tarvelox_app& app) {
    const viewer_state& viewer = app.viewer;
    const candidate_view_state& candidates = viewer.candidates;
    const slot_tags tags = tags_on_show(viewer);
    if (candidates.result != nullptr && same(candidates.result_tags, tags)) return;
    if (candidates.searching && same(candidates.search_tags, tags)) return;
    if (prepared_search_fits_slots(viewer)) return;
    auto inputs = std::make_shared<pair_search_inputs>();
    if (!inputs_of_pair_on_show(viewer, *inputs)) return;
    post_search(app, std::move(inputs), !candidates.wanted);
}

gboolean search_this_image_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    viewer_state& viewer = app.viewer;
    candidate_view_state& candidates = viewer.candidates;
    if (viewer.slot_filename[TEMPLATE_SLOT].empty() || viewer.slot_filename[SUBJECT_SLOT].empty() ||
        viewer.slot_image[SUBJECT_SLOT] == nullptr) {
        candidates.step_when_found = 0;
        status_line_show(app.window, "No pair to search: load a subject and its template first.");
        return TRUE;
    }
    candidates.wanted = true;
    const slot_tags tags = tags_on_show(viewer);
    if (candidates.result != nullptr && same(candidates.result_tags, tags)) {
        show_candidates(app);
        return TRUE;
    }
    search_pair_loaded(app);
    if (candidates.result != nullptr && same(candidates.result_tags, tags)) return TRUE;  // it was, and is shown
    const std::string searching = "Searching " + viewer.slot_filename[SUBJECT_SLOT] + " for candidates...";
    if (candidates.searching && same(candidates.search_tags, tags)) {
        status_line_show(app.window, searching);
        return TRUE;
    }
    if (viewer.viewer_busy) {
        // The alignment under way is followed by the search.
        status_line_show(app.window, "The search follows the alignment under way.");
        return TRUE;
    }
    auto inputs = std::make_shared<pair_search_inputs>();
    if (inputs_of_pair_on_show(viewer, *inputs)) {
        post_search(app, std::move(inputs), false);
        status_line_show(app.window, searching);
        return TRUE;
    }
    if (!viewer.alignment_stale) {
        candidates.step_when_found = 0;
        const std::string reason =
            viewer.aligned_missing_reason.empty() ? "the pair is not aligned" : viewer.aligned_missing_reason;
        status_line_show(app.window, "No search: " + reason + ".");
        return TRUE;
    }
    // Aligned first, the Result on show: the search follows the blink
    // products, and its difference takes the Result's place.
    show_result(nullptr, &app);
    return TRUE;
}

void candidates_drop(tarvelox_app& app) {
    candidate_view_state& candidates = app.viewer.candidates;
    const bool had_list = candidates.shown || !candidates.listed.empty();
    candidates.result.reset();
    candidates.searching = false;
    candidates.step_when_found = 0;
    app.viewer.result_is_search = false;
    app.viewer.aligned_subject_stars.reset();
    if (app.viewer.night.listed) {
        // The night's list stays: the pair now on show has its candidates in it.
        redraw(app);
        return;
    }
    candidates.listed.clear();
    candidates.current = -1;
    candidates.shown = false;
    if (had_list) {
        candidate_panel_fill(app);
        redraw(app);
    }
}
