// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/window_alignment.h"

#include <array>
#include <new>
#include <string>

#include "core/config.h"
#include "gui/app.h"
#include "viewer/background_work.h"
#include "viewer/display.h"
#include "viewer/look_ahead.h"
#include "viewer/pair_products.h"
#include "viewer/slot_captions.h"
#include "viewer/slot_loading.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"

// The main loop's start of the alignment, queued by the aligned slot, goes:
// it has been started already, or the app is closing.
void forget_queued_start(viewer_state& viewer) {
    if (viewer.alignment_idle != 0) g_source_remove(viewer.alignment_idle);
    viewer.alignment_idle = 0;
}

namespace {

// Frees the images from the main loop when it has nothing more urgent to do
// (after the start of an alignment and the redraws): giving an image's
// memory back to the system takes milliseconds that a click on the aligned
// slot need not wait for.
void release_when_idle(std::vector<image_ptr> images) {
    auto* held = new std::vector<image_ptr>(std::move(images));
    g_idle_add_full(
        G_PRIORITY_LOW, [](gpointer) -> gboolean { return FALSE; }, held,
        [](gpointer data) { delete static_cast<std::vector<image_ptr>*>(data); });
}

// Images no longer shown whose buffers the next copies can reuse: memory
// the process holds already takes no page faults, where a fresh buffer
// takes one for every page it is given.
struct spare_images {
    std::vector<image_ptr> images;

    // One whose buffer holds count pixels, else any; null when none is left.
    image_ptr take(std::size_t count) {
        auto fits = std::find_if(images.begin(), images.end(),
                                 [count](const image_ptr& image) { return image && image->pixels.capacity() >= count; });
        if (fits == images.end()) {
            fits = std::find_if(images.begin(), images.end(), [](const image_ptr& image) { return image != nullptr; });
        }
        if (fits == images.end()) return nullptr;
        image_ptr taken = std::move(*fits);
        images.erase(fits);
        return taken;
    }
};

// Puts the alignment's result into the aligned slot and tells the user what
// it came to (reason: why there is none, when it is null). Blink does not go
// on against an empty slot.
void install_aligned(tarvelox_app& app, image_ptr aligned, const std::string& status, const std::string& reason) {
    app.viewer.aligning = false;
    app.viewer.slot_image[ALIGNED_SLOT] = std::move(aligned);
    app.viewer.aligned_missing_reason = app.viewer.slot_image[ALIGNED_SLOT] == nullptr ? reason : "";
    gui_imagedisplay(app, ALIGNED_SLOT);
    if (app.viewer.slot_image[ALIGNED_SLOT] == nullptr) app.viewer.making_difference = false;
    if (app.viewer.blink_active && app.viewer.slot_image[ALIGNED_SLOT] == nullptr) {
        app.viewer.blink_active = 0;
        status_line_show(app.window, "Blink stopped: there is no aligned template (" + reason + ").");
    } else {
        status_line_show(app.window, status);
    }
    present_made_slot(app, app.viewer.blink_active ? ALIGNED_SLOT : app.viewer.alignment_wanted_by);
}

void install_outcome(tarvelox_app& app, background_alignment& alignment) {
    const std::string status = alignment_status_text(alignment.outcome, alignment.messages);
    const bool aligned = alignment.outcome.aligned != nullptr;
    if (aligned) {
        app.viewer.aligned_orientation = alignment.outcome.fit;
        app.viewer.aligned_subject_stars = std::make_shared<const star_detection>(alignment.outcome.subject_stars);
    }
    const std::string reason = alignment.outcome.reason.message.empty() ? first_error_line(alignment.messages)
                                                                        : alignment.outcome.reason.message;
    // The products come with a prepared alignment, or are made next.
    app.viewer.making_difference = aligned && !alignment.products.matched && !alignment.products.difference &&
                                   alignment.match_subject && alignment.match_aligned;
    install_aligned(app, std::move(alignment.outcome.aligned), status, reason.empty() ? "the alignment failed" : reason);
    if (aligned && (alignment.products.matched || alignment.products.difference)) {
        install_products(app, alignment.products);
    }
}

// A background result for the slots on show arrives on the GUI thread.
void alignment_delivered(tarvelox_app& app, std::uint64_t generation, background_alignment& result) {
    if (generation != app.viewer.alignment_generation) {
        // A file slot was loaded meanwhile: the result is of images no longer
        // on show. The aligned slot, if still wanted, is made anew.
        app.viewer.viewer_busy = 0;
        if (app.viewer.alignment_stale && app.viewer.current_slot == ALIGNED_SLOT) show_aligned_template(nullptr, &app);
        if (app.viewer.alignment_stale && app.viewer.current_slot == RESULT_SLOT) show_result(nullptr, &app);
        return;
    }
    log_replay_without_dialogs(result.messages);
    install_outcome(app, result);
    make_products_after(app, generation, result);
}

bool take_prepared_alignment(tarvelox_app& app, const alignment_settings& settings) {
    viewer_state& viewer = app.viewer;
    if (!prepared_alignment_fits_slots(viewer) || viewer.prepared->alignment->settings != settings) return false;
    background_alignment alignment = std::move(*viewer.prepared->alignment);
    viewer.prepared->alignment.reset();
    log_replay_without_dialogs(alignment.messages);
    install_outcome(app, alignment);
    return true;
}


// The alignment that a stale aligned slot asked for, started from the main
// loop: the loads of one batch step (template, then subject) have all been
// made by then, so one alignment serves them. Re-reads the configuration
// as every alignment does.
void start_alignment_with(tarvelox_app& app, spare_images spare) {
    forget_queued_start(app.viewer);
    app.viewer.alignment_start_pending = false;
    app.viewer.alignment_stale = 0;
    int status = 0;
    std::vector<logged_message> configuration_messages;
    {
        log_capture capture(configuration_messages);
        configure(status);
    }
    log_replay_without_dialogs(configuration_messages);
    if (status != 0) {
        const std::string reason = first_error_line(configuration_messages);
        install_aligned(app, nullptr, "Alignment not started: " + reason, "tarvelox.config could not be used");
        return;
    }
    // The configuration may name another FITS_PATH than the slots were read
    // from: they are read again from it, so that one blink never shows
    // images of two folders.
    bool reloaded = false;
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        if (app.viewer.slot_folder[n] == FITS_PATH) continue;
        if (!reloaded) {
            gui_log(format_message("*** WARNING: FITS_PATH in tarvelox.config is now %s: the template and subject "
                                   "are read again from it ***\n",
                                   FITS_PATH.c_str()));
        }
        reloaded = true;
        app.viewer.slot_image[n].reset();
        load_into_slot(app, n, load_reporting::status_line);
        ++app.viewer.alignment_generation;
        gui_imagedisplay(app, n);
    }
    const alignment_settings settings = alignment_settings_of(current_settings);
    if (take_prepared_alignment(app, settings)) return;

    // The worker gets images of its own, as they were read; a slot whose
    // file could not be read is read again there, as a run would.
    image_ptr images[2];
    try {
        for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
            if (app.viewer.slot_image[n] != nullptr) {
                const image_record& image = *app.viewer.slot_image[n];
                images[n] = image_as_read(image, app.viewer.slot_comb[n], spare.take(image.pixels.size()));
            }
        }
    } catch (const std::bad_alloc&) {
        gui_log("Error: Not enough memory to align the images.\n");
        install_aligned(app, nullptr, "Alignment failed: not enough memory to align the images.", "not enough memory");
        return;
    }
    app.viewer.aligning = true;
    status_line_show(app.window, "Aligning " + app.viewer.slot_filename[TEMPLATE_SLOT] + " to " +
                                     app.viewer.slot_filename[SUBJECT_SLOT] + "...");
    struct pair_inputs {
        image_ptr image[2];
    };
    auto inputs = std::make_shared<pair_inputs>();
    inputs->image[0] = std::move(images[0]);
    inputs->image[1] = std::move(images[1]);
    const std::uint64_t generation = app.viewer.alignment_generation;
    // The job runs on the worker and reads none of the app; it only hands the
    // app's address on to its delivery, which runs on the GUI thread.
    viewer_worker().post(
        [inputs, generation, app = &app,
         names = std::array<std::string, 2>{app.viewer.slot_filename[0], app.viewer.slot_filename[1]},
         reading = import_settings_of(current_settings), settings]() -> background_worker::delivery {
            auto result = std::make_shared<background_alignment>();
            result->settings = settings;
            {
                log_capture capture(result->messages);
                try {
                    // The run leaves the subject as it was: the match needs it
                    // too. A subject the run had to read itself gets no match.
                    const bool subject_given = inputs->image[1] != nullptr;
                    result->outcome = alignment_run_pair_keeping_subject(
                        std::move(inputs->image[0]), names[0].c_str(), inputs->image[1], names[1].c_str(), reading,
                        settings);
                    if (result->outcome.aligned != nullptr && subject_given) {
                        result->match_subject = std::move(inputs->image[1]);
                        result->match_aligned = image_copy(*result->outcome.aligned);
                    }
                } catch (const std::bad_alloc&) {
                    result->outcome = alignment_outcome{};
                    gui_error("Error: Not enough memory to align the images.\n");
                }
            }
            return [app, result, generation] { alignment_delivered(*app, generation, *result); };
        },
        false);
}

// The start of an alignment queued on the main loop, with the images the
// click dropped for the copies to reuse.
struct queued_start {
    tarvelox_app* app;
    spare_images spare;
};

gboolean start_alignment_from_idle(gpointer data) {
    queued_start& queued = *static_cast<queued_start*>(data);
    tarvelox_app& app = *queued.app;
    app.viewer.alignment_idle = 0;
    if (app.viewer.alignment_start_pending) start_alignment_with(app, std::move(queued.spare));
    return FALSE;
}

// Queues the start; the spare images left over are freed with the queued
// start, once it has run or has been removed.
guint queue_start(tarvelox_app& app, spare_images spare) {
    return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, start_alignment_from_idle,
                           new queued_start{&app, std::move(spare)},
                           [](gpointer data) { delete static_cast<queued_start*>(data); });
}

}  // namespace

void start_alignment(tarvelox_app& app) { start_alignment_with(app, {}); }

void align_pair_on_show(tarvelox_app& app, int n) {
    // The buffers of the last pair's products serve the copies of the
    // alignment; what is left is freed once the alignment is under way.
    spare_images dropped;
    dropped.images = std::move(app.viewer.stale_products);
    app.viewer.stale_products.clear();
    app.viewer.aligning = true;
    present_made_slot(app, n);
    app.viewer.viewer_busy = 1;
    if (prepared_alignment_fits_slots(app.viewer)) {
        start_alignment(app);  // ready: shown at once
        release_when_idle(std::move(dropped.images));
    } else if (!app.viewer.alignment_start_pending) {
        app.viewer.alignment_start_pending = true;
        app.viewer.alignment_idle = queue_start(app, std::move(dropped));
    } else {
        release_when_idle(std::move(dropped.images));
    }
}
