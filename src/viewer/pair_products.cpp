// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pair_products.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "gui/app.h"
#include "viewer/background_work.h"
#include "viewer/display.h"
#include "viewer/slot_captions.h"
#include "viewer/status_line.h"
#include "viewer/window_search.h"

// Takes the images out of their slots first, then resets what described them, and redraws last,
// when the slots and their reasons agree. A Result that is not marked as a difference stays where
// it is.
void drop_pair_products(tarvelox_app& app) {
    viewer_state& viewer = app.viewer;
    std::vector<image_ptr> dropped;
    dropped.push_back(std::move(viewer.slot_image[ALIGNED_SLOT]));
    dropped.push_back(std::move(viewer.aligned_matched));
    // The flag is read here and cleared further down; clearing it earlier would leave the old
    // difference in the Result.
    if (viewer.result_is_difference) dropped.push_back(std::move(viewer.slot_image[RESULT_SLOT]));
    bool any = false;
    for (image_ptr& image : dropped) {
        // A slot that was empty gives a null pointer, which must not take one of the few places
        // among the stale buffers.
        if (image == nullptr) continue;
        viewer.stale_products.push_back(std::move(image));
        any = true;
    }
    constexpr std::size_t KEPT = 3;
    // New buffers join at the back, so the oldest go from the front: two waiting and three just
    // dropped make five, and the first two are freed. The size test keeps the subtraction within
    // the vector.
    if (viewer.stale_products.size() > KEPT) {
        viewer.stale_products.erase(viewer.stale_products.begin(),
                                    viewer.stale_products.end() - static_cast<std::ptrdiff_t>(KEPT));
    }
    viewer.aligned_orientation.reset();
    viewer.aligned_fit = brightness_fit{};
    viewer.result_is_difference = false;
    viewer.making_difference = false;
    viewer.aligned_missing_reason.clear();
    viewer.result_missing_reason.clear();
    candidates_drop(app);
    // Slots already empty are drawn empty already: the second load of a
    // batch step draws nothing here.
    if (!any) return;
    gui_imagedisplay(app, ALIGNED_SLOT);
    gui_imagedisplay(app, RESULT_SLOT);
}

// Moves the images out of products, which the caller should regard as spent. The fit is only
// referred to, and copied into the viewer.
void install_products(tarvelox_app& app, blink_products& products) {
    viewer_state& viewer = app.viewer;
    const brightness_fit& fit = products.fit;
    char text[160];
    // Lack of memory is tested before the fit, so that it is not reported as too few stars. The
    // offset prints with its sign: a gain of 1.034 and an offset of -12.5 read "subject = 1.034 x
    // template -12.5".
    if (products.out_of_memory) {
        std::snprintf(text, sizeof text, " Brightness not matched: not enough memory.");
    } else if (fit.valid) {
        std::snprintf(text, sizeof text, " Brightness matched: subject = %.3f x template %+.1f (%d stars).", fit.gain,
                      fit.offset, fit.stars_used);
    } else {
        std::snprintf(text, sizeof text, " Brightness not matched: too few stars.");
    }
    status_line_append(app.window, text);
    viewer.aligned_fit = fit;
    viewer.aligned_matched = std::move(products.matched);
    viewer.making_difference = false;
    if (viewer.result_is_search) {
        // The search's PSF-matched difference stays in the Result.
        if (products.difference != nullptr) viewer.stale_products.push_back(std::move(products.difference));
    } else {
        viewer.slot_image[RESULT_SLOT] = std::move(products.difference);
        // The flag follows from what really arrived, as the move may have put a null image into
        // the slot. drop_pair_products relies on it to know whether the Result is its to take.
        viewer.result_is_difference = viewer.slot_image[RESULT_SLOT] != nullptr;
        viewer.result_missing_reason = viewer.result_is_difference ? ""
                                       : products.out_of_memory    ? "not enough memory"
                                                                   : "the difference could not be made";
    }
    gui_imagedisplay(app, ALIGNED_SLOT);
    gui_imagedisplay(app, RESULT_SLOT);
    // During a blink the description is left alone; otherwise it is renewed only when the slot on
    // show is one of the two just changed.
    if (!viewer.blink_active && (viewer.current_slot == ALIGNED_SLOT || viewer.current_slot == RESULT_SLOT)) {
        describe_slot(app, viewer.current_slot);
    }
    present_slot(app, app.viewer.current_slot);
    // Comes last, so the search step starts from a viewer whose slots, fit and flags are already
    // settled.
    search_after_products(app);
}

void make_products_after(tarvelox_app& app, std::uint64_t generation, background_alignment& alignment) {
    if (!alignment.match_subject || !alignment.match_aligned) return;
    // The job shares ownership of both images, so they stay alive even if the slots let go of them
    // meanwhile. The stars are moved out of the alignment, so the caller must have finished with
    // them.
    viewer_worker().post(
        [app = &app, generation, subject = alignment.match_subject, aligned = alignment.match_aligned,
         stars = std::make_shared<const star_detection>(std::move(alignment.outcome.subject_stars)),
         verbose = alignment.settings.verbose]() -> background_worker::delivery {
            auto products = std::make_shared<blink_products>();
            auto messages = std::make_shared<std::vector<logged_message>>();
            {
                log_capture capture(*messages);
                // The alignment's own stars of the subject: no second search.
                *products = make_blink_products(*subject, *aligned, *stars, verbose);
            }
            return [app, generation, products, messages] {
                // The test comes before the replay, so an outdated job leaves neither images nor
                // log messages: products made for alignment 7 are dropped whole once the
                // generation is 8.
                if (generation != app->viewer.alignment_generation) return;
                log_replay_without_dialogs(*messages);
                install_products(*app, *products);
            };
        },
        false);
}
