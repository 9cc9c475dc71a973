// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/batch_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "align/alignment_run.h"
#include "batch/batch_state.h"
#include "batch/night_pairs.h"
#include "batch/night_run.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/batch_buttons_gui.h"
#include "image/import.h"
#include "platform/memory_budget.h"
#include "platform/parallel_blocks.h"
#include "viewer/candidate_panel.h"
#include "viewer/night_candidates.h"
#include "viewer/status_line.h"

namespace {

using clock_type = std::chrono::steady_clock;

// One pair's end as the pool handed it on.
struct ended_search {
    std::size_t index = 0;  // into the run's pairs
    night_status status = night_status::failed;
    bool searched = false;
    std::vector<candidate> candidates;
};

}  // namespace

// A batch search under way. The run's pairs, its tally and the fields
// above the lock are the GUI thread's; the pool's threads reach only
// cancel and what the lock guards.
struct batch_search_job {
    tarvelox_app* app = nullptr;
    bool detached = false;  // the window went: deliveries still queued do nothing
    std::vector<night_pair> pairs;                    // those this run searches
    std::map<std::string, std::size_t> still_listed;  // pair_key of the batch list's pairs: their place
    batch_tally tally;
    std::size_t done_before = 0;  // ended before this run: kept, or without a template
    clock_type::time_point start;
    std::string last_said;  // the status line's progress, replaced only while nothing else was said after it
    std::thread thread;

    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::vector<ended_search> ended;  // handed on, not yet taken by the GUI thread
    std::size_t ended_count = 0;      // pairs of this run that have ended
    bool over = false;                // the thread's last act
    bool delivery_queued = false;
};

namespace {

// The width the progress bar asks for, pixels: the column's buttons' own.
constexpr int BAR_WIDTH = 60;

void redraw(const tarvelox_app& app) {
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}

gboolean deliver(gpointer data);

// Under job.lock: the GUI thread takes what came at its next idle moment.
void queue_delivery(const std::shared_ptr<batch_search_job>& job) {
    if (job->delivery_queued) return;
    job->delivery_queued = true;
    g_idle_add(deliver, new std::shared_ptr<batch_search_job>(job));
}

// The thread's work: the pairs as one night on the background pool, this
// thread among its threads at the pool's priority, so that the window's own
// work (on the normal pool and the GUI thread) goes first on the cores.
void run_search(std::shared_ptr<batch_search_job> job, std::vector<night_pair> pairs, night_settings settings) {
    run_this_thread_in_background();
    night_run(
        pairs, settings,
        [&](std::size_t index, const night_result& result, const std::vector<logged_message>&) {
            ended_search end{index, result.status, result.searched, result.candidates};
            std::lock_guard held(job->lock);
            job->ended.push_back(std::move(end));
            queue_delivery(job);
        },
        [&](std::size_t) {
            std::lock_guard held(job->lock);
            ++job->ended_count;
            queue_delivery(job);
        },
        &job->cancel);
    std::lock_guard held(job->lock);
    job->over = true;
    queue_delivery(job);
}

std::map<std::string, std::size_t> places_of(const std::vector<night_pair>& pairs) {
    std::map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].template_name.empty()) places.emplace(pair_key(pairs[i].template_name, pairs[i].subject), i);
    }
    return places;
}

std::vector<night_pair> batch_list_pairs() { return night_pairs_of(batch.subjects, batch.templates, ""); }

// The night's candidates anew in the panel, the one on show kept on show.
void relist(tarvelox_app& app) {
    candidate_view_state& candidates = app.viewer.candidates;
    const bool had_current = candidates.current >= 0 && candidates.current < static_cast<int>(candidates.listed.size());
    const listed_candidate on_show = had_current ? candidates.listed[static_cast<std::size_t>(candidates.current)]
                                                 : listed_candidate{};
    candidates.listed = night_ranked(app.viewer.night, candidates.rejected);
    candidates.current = had_current ? night_index_of(candidates.listed, on_show) : -1;
    candidate_panel_fill(app);
    if (candidates.current >= 0) candidate_panel_select(app, candidates.current);
    redraw(app);
}

// The panel goes back to one pair's candidates: the night holds none.
void leave_night_list(tarvelox_app& app) {
    candidate_view_state& candidates = app.viewer.candidates;
    app.viewer.night.listed = false;
    candidates.listed.clear();
    candidates.current = -1;
    candidates.shown = false;
    candidate_panel_fill(app);
    redraw(app);
}

void say(tarvelox_app& app, batch_search_job& job, const std::string& text) {
    status_line_show(app.window, text);
    job.last_said = app.window.status.message;
}

void show_progress(tarvelox_app& app, batch_search_job& job, std::size_t ended_count) {
    const double seconds = std::chrono::duration<double>(clock_type::now() - job.start).count();
    const std::string left = time_left_text(job.tally, seconds, ended_count);
    if (app.window.status.message == job.last_said) say(app, job, batch_progress_text(job.tally, left));
    if (app.window.batch_progress == nullptr) return;
    GtkProgressBar* bar = GTK_PROGRESS_BAR(app.window.batch_progress);
    const double fraction = job.tally.pairs == 0 ? 1.0 : static_cast<double>(job.tally.done) / job.tally.pairs;
    gtk_progress_bar_set_fraction(bar, std::clamp(fraction, 0.0, 1.0));
    std::string text = std::to_string(job.tally.done) + " of " + std::to_string(job.tally.pairs);
    if (!left.empty()) text += ", " + left;
    gtk_progress_bar_set_text(bar, text.c_str());
}

// Cancel can be clicked only while a search runs.
void cancel_clickable(const tarvelox_app& app, bool clickable) {
    if (app.window.batch_cancel != nullptr) gtk_widget_set_sensitive(app.window.batch_cancel, clickable);
}

// The run has ended: its end is said and the app lets go of it.
void finish(tarvelox_app& app, const std::shared_ptr<batch_search_job>& job) {
    if (job->thread.joinable()) job->thread.join();
    job->tally.cancelled = job->cancel;
    status_line_show(app.window, batch_end_text(job->tally));
    if (app.window.batch_progress != nullptr) {
        const std::string text = std::string(job->tally.cancelled ? "cancelled: " : "") +
                                 std::to_string(job->tally.done) + " of " + std::to_string(job->tally.pairs);
        GtkProgressBar* bar = GTK_PROGRESS_BAR(app.window.batch_progress);
        gtk_progress_bar_set_text(bar, text.c_str());
        gtk_progress_bar_set_fraction(bar, job->tally.pairs == 0 ? 1.0
                                                                 : static_cast<double>(job->tally.done) / job->tally.pairs);
    }
    cancel_clickable(app, false);
    if (app.viewer.batch_job == job) app.viewer.batch_job.reset();
}

// What the pool handed on goes into the tally and the kept candidates.
void take_ended(tarvelox_app& app, batch_search_job& job, const std::vector<ended_search>& ended) {
    night_candidates& night = app.viewer.night;
    bool kept_any = false;
    for (const ended_search& end : ended) {
        const night_pair& pair = job.pairs[end.index];
        if (end.status != night_status::aligned || !end.searched) {
            ++job.tally.failed;
            continue;
        }
        ++job.tally.searched;
        job.tally.candidates += end.candidates.size();
        if (!end.candidates.empty()) ++job.tally.with_candidates;
        const std::string key = pair_key(pair.template_name, pair.subject);
        const auto place = job.still_listed.find(key);
        if (place == job.still_listed.end()) continue;  // the list changed meanwhile: the pair is no longer in it
        night.searched[key] = kept_pair{pair.template_name, pair.subject, place->second, end.candidates};
        kept_any = kept_any || !end.candidates.empty();
    }
    if (kept_any && night.listed) relist(app);
}

gboolean deliver(gpointer data) {
    const std::unique_ptr<std::shared_ptr<batch_search_job>> held(static_cast<std::shared_ptr<batch_search_job>*>(data));
    const std::shared_ptr<batch_search_job> job = *held;
    std::vector<ended_search> ended;
    std::size_t ended_count = 0;
    bool over = false;
    {
        std::lock_guard taking(job->lock);
        job->delivery_queued = false;
        ended.swap(job->ended);
        ended_count = job->ended_count;
        over = job->over;
    }
    if (job->detached) return FALSE;
    tarvelox_app& app = *job->app;
    take_ended(app, *job, ended);
    job->tally.done = job->done_before + ended_count;
    if (over) {
        finish(app, job);
    } else {
        show_progress(app, *job, ended_count);
    }
    return FALSE;
}

}  // namespace

void batch_search_pack(tarvelox_app& app, GtkWidget* column) {
    GtkWidget* row = gtk_hbox_new(FALSE, 2);
    GtkWidget* bar = gtk_progress_bar_new();
    // The text is cut, and the bar asks for little width, rather than
    // widening the column (a bar asks for 150 pixels of its own).
    gtk_progress_bar_set_ellipsize(GTK_PROGRESS_BAR(bar), PANGO_ELLIPSIZE_END);
    gtk_widget_set_size_request(bar, BAR_WIDTH, -1);
    gtk_box_pack_start(GTK_BOX(row), bar, TRUE, TRUE, 0);
    gtk_widget_show(bar);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    g_signal_connect(cancel, "clicked", G_CALLBACK(batch_search_cancel_clicked), &app);
    gtk_box_pack_start(GTK_BOX(row), cancel, FALSE, FALSE, 0);
    gtk_widget_show(cancel);
    gtk_widget_set_sensitive(cancel, FALSE);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 2);
    gtk_widget_show(row);
    app.window.batch_progress_row = row;
    app.window.batch_progress = bar;
    app.window.batch_cancel = cancel;
}

gboolean batch_search_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    if (app.viewer.batch_job != nullptr) {
        status_line_show(app.window, app.viewer.batch_job->cancel
                                         ? "The batch search is being cancelled: the pairs under way end first."
                                         : "A batch search is under way: Cancel (or Escape) stops it.");
        return TRUE;
    }
    const std::vector<night_pair> pairs = batch_list_pairs();
    if (pairs.empty()) {
        status_line_show(app.window, "No batch to search: add a folder under Subjects and one under Templates.");
        return TRUE;
    }
    candidate_view_state& candidates = app.viewer.candidates;
    night_keep_only(app.viewer.night, pairs);
    auto job = std::make_shared<batch_search_job>();
    job->app = &app;
    job->still_listed = places_of(pairs);
    batch_tally& tally = job->tally;
    tally.pairs = pairs.size();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const night_pair& pair = pairs[i];
        if (pair.template_name.empty()) {
            ++tally.without_template;
            ++tally.done;
            continue;
        }
        const auto kept = app.viewer.night.searched.find(pair_key(pair.template_name, pair.subject));
        if (kept == app.viewer.night.searched.end()) {
            job->pairs.push_back(pair);
            continue;
        }
        ++tally.done;
        ++tally.searched;
        tally.candidates += kept->second.candidates.size();
        if (!kept->second.candidates.empty()) ++tally.with_candidates;
    }
    job->done_before = tally.done;
    // The panel lists the night from now on, and each pair on show shows
    // its own search's difference.
    if (!app.viewer.night.listed) {
        app.viewer.night.listed = true;
        candidates.current = -1;
    }
    candidates.shown = true;
    candidates.wanted = true;
    candidates.step_when_found = 0;
    relist(app);
    if (job->pairs.empty()) {
        status_line_show(app.window, batch_end_text(tally));
        return TRUE;
    }
    night_settings settings;
    settings.alignment = alignment_settings_of(current_settings);
    settings.reading = import_settings_of(current_settings);
    settings.search = true;
    settings.available_memory = available_memory_bytes();
    settings.pool = block_pool_choice::background;
    job->start = clock_type::now();
    try {
        job->thread = std::thread(run_search, job, job->pairs, settings);
    } catch (const std::system_error&) {
        status_line_show(app.window, "Batch search: no thread could be started for it.");
        return TRUE;
    }
    app.viewer.batch_job = job;
    cancel_clickable(app, true);
    say(app, *job, batch_progress_text(tally, ""));
    show_progress(app, *job, 0);
    return TRUE;
}

gboolean batch_search_cancel_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    const std::shared_ptr<batch_search_job> job = app.viewer.batch_job;
    if (job == nullptr || job->cancel) return TRUE;
    job->cancel = true;
    cancel_clickable(app, false);
    status_line_show(app.window, "Cancelling the batch search: the pairs under way end first.");
    return TRUE;
}

bool batch_search_running(const tarvelox_app& app) { return app.viewer.batch_job != nullptr; }

void batch_search_stop(tarvelox_app& app) {
    const std::shared_ptr<batch_search_job> job = std::move(app.viewer.batch_job);
    app.viewer.batch_job.reset();
    if (job == nullptr) return;
    job->cancel = true;
    if (job->thread.joinable()) job->thread.join();
    job->detached = true;
}

void batch_search_list_changed(tarvelox_app& app) {
    const std::vector<night_pair> pairs = batch_list_pairs();
    night_keep_only(app.viewer.night, pairs);
    if (app.viewer.batch_job != nullptr) app.viewer.batch_job->still_listed = places_of(pairs);
    if (!app.viewer.night.listed) return;
    if (app.viewer.night.searched.empty() && app.viewer.batch_job == nullptr) {
        leave_night_list(app);
    } else {
        relist(app);
    }
}

bool batch_search_show_pair(tarvelox_app& app, const listed_candidate& entry) {
    return gui_batch_show_pair(app, entry.template_file, entry.subject_file);
}
