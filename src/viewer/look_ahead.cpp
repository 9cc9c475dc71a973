// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/look_ahead.h"

#include <memory>
#include <new>

#include "core/config.h"
#include "gui/app.h"
#include "viewer/background_work.h"
#include "viewer/window_search.h"

// The look-ahead holds the alignment of the very images on show.
bool prepared_alignment_fits_slots(const viewer_state& viewer) {
    // Both slots must still carry the load tags recorded in installed_tag. A tag that differs in
    // either one, say because only the subject was loaded again, means that the held alignment
    // belongs to other images. The pointer and the optional are tested first: the tags are read
    // through the pointer, and a pair with an unreadable image has no alignment.
    return viewer.prepared != nullptr && viewer.prepared->alignment &&
           viewer.prepared->installed_tag[TEMPLATE_SLOT] == viewer.slot_load_tag[TEMPLATE_SLOT] &&
           viewer.prepared->installed_tag[SUBJECT_SLOT] == viewer.slot_load_tag[SUBJECT_SLOT];
}

namespace {

// Reads and aligns a pair on the worker, for the look-ahead.
std::unique_ptr<prepared_pair> prepare_pair(const std::string& template_name, const std::string& subject_name,
                                            const import_settings& reading, const alignment_settings& settings) {
    auto pair = std::make_unique<prepared_pair>();
    pair->reading = reading;
    pair->settings = settings;
    const std::string names[2] = {template_name, subject_name};
    // The slot numbers serve as indices into names, load_messages and slot alike. The capture
    // lives for one turn of the loop, so each file's messages stay with that file and can be told
    // apart later.
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        log_capture capture(pair->load_messages[n]);
        pair->slot[n] = load_image_file(names[n], reading, settings);
    }
    // With either image missing there is nothing to align. The pair is still returned, with its
    // alignment empty, and carries the messages of both loads.
    if (pair->slot[0].image == nullptr || pair->slot[1].image == nullptr) return pair;
    background_alignment alignment;
    alignment.settings = settings;
    {
        // The inner block ends the capture before alignment is moved into the pair below.
        log_capture capture(alignment.messages);
        // The alignment and the blink products both read this image, and only then is it moved
        // into the search inputs. That move has to stay the last use.
        image_ptr subject = image_as_read(*pair->slot[1].image, pair->slot[1].comb);
        alignment.outcome = alignment_run_pair_keeping_subject(image_as_read(*pair->slot[0].image, pair->slot[0].comb),
                                                               names[0].c_str(), subject, names[1].c_str(), reading,
                                                               settings);
        if (alignment.outcome.aligned != nullptr) {
            alignment.products = make_blink_products(*subject, *alignment.outcome.aligned,
                                                     alignment.outcome.subject_stars, settings.verbose);
            // The search follows as a job of its own, so that the user's
            // work can go before it.
            auto inputs = std::make_shared<pair_search_inputs>();
            // The search gets pixels of its own, because outcome.aligned travels on with the
            // alignment. If the copy comes back null, search_inputs stays unset and the pair keeps
            // its alignment without a search.
            inputs->aligned_template = image_copy(*alignment.outcome.aligned);
            inputs->subject_stars = std::make_shared<const star_detection>(alignment.outcome.subject_stars);
            inputs->subject_path = reading.fits_path + names[1];
            inputs->subject = std::move(subject);
            if (inputs->aligned_template != nullptr) pair->search_inputs = std::move(inputs);
        }
    }
    pair->alignment = std::move(alignment);
    return pair;
}

}  // namespace

void viewer_look_ahead(tarvelox_app& app, const char* template_name, const char* subject_name) {
    // Both steps come before the names are tested, so a call with null or empty names also
    // cancels: queued work is dropped, and a job already running finds its number outdated. If job
    // 4 is running, this call makes the generation 5, and the delivery of 4 returns without
    // touching the viewer.
    viewer_worker().drop_queued_look_ahead();
    const std::uint64_t generation = ++app.viewer.look_ahead_generation;
    if (template_name == nullptr || subject_name == nullptr || *template_name == '\0' || *subject_name == '\0') return;
    // The names are copied and the settings read here, at posting time. The worker therefore
    // depends neither on the caller's pointers nor on settings that change while the job waits.
    viewer_worker().post(
        [generation, app = &app, template_name = std::string(template_name), subject_name = std::string(subject_name),
         reading = window_reading(),
         settings = alignment_settings_of(current_settings)]() -> background_worker::delivery {
            std::shared_ptr<prepared_pair> pair;
            try {
                pair = prepare_pair(template_name, subject_name, reading, settings);
            } catch (const std::bad_alloc&) {
                return nullptr;  // the pair is read again when the user gets there
            }
            return [app, pair, generation]() mutable {
                if (generation != app->viewer.look_ahead_generation) return;  // the user has moved on
                // The pair has to be in the viewer before the search is asked for, since
                // search_prepared_pair is handed only the application.
                app->viewer.prepared = std::make_shared<prepared_pair>(std::move(*pair));
                search_prepared_pair(*app);
            };
        },
        true);
}

std::string viewer_prepared_subject(const viewer_state& viewer) {
    return viewer.prepared != nullptr ? viewer.prepared->slot[SUBJECT_SLOT].name : "";
}
