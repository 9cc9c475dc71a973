// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment of the pair on show, as the window runs it: on the worker
// thread, from the look-ahead when that holds it ready, and its result put
// into the aligned slot when it is back (a result of images no longer on
// show is dropped).
#pragma once

#include <memory>
#include <vector>

#include "align/alignment_run.h"
#include "align/blink_products.h"
#include "core/log.h"
#include "viewer/viewer_state.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// An alignment made off the GUI thread, with what it logged.
struct background_alignment {
    alignment_settings settings;
    alignment_outcome outcome;
    blink_products products;  // of a successful alignment, when made with it
    // The subject and the aligned template for the blink products to be made
    // after the aligned picture is shown (the worker's own copies).
    std::shared_ptr<const image_record> match_subject;
    std::shared_ptr<const image_record> match_aligned;
    std::vector<logged_message> messages;
};

// Aligns the pair on show for slot n (the aligned slot or the Result), which
// shows empty and busy until the result is back: at once when the
// look-ahead holds it, else started from the main loop once the loads of a
// batch step are all made.
void align_pair_on_show(tarvelox_app& app, int n);

// The alignment queued by align_pair_on_show, started now. Re-reads the
// configuration as every alignment does.
void start_alignment(tarvelox_app& app);

// The main loop's start of the alignment goes: it has been started already,
// or the app is closing.
void forget_queued_start(viewer_state& viewer);
