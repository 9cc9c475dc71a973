// SPDX-License-Identifier: GPL-3.0-or-later
// The look-ahead: the next subject and its template, read and aligned on the
// worker while the user looks at the pair on show, so that the next step
// shows them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/viewer_state.h"
#include "viewer/pair_search.h"
#include "viewer/slot_loading.h"
#include "viewer/window_alignment.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The next subject and its template, read and aligned ahead of the user.
struct prepared_pair {
    import_settings reading;
    alignment_settings settings;  // of the comb and of the alignment
    loaded_image slot[2];
    std::vector<logged_message> load_messages[2];
    std::optional<background_alignment> alignment;
    // What its search needs, until the search is posted; then the search's
    // result once it is back.
    std::shared_ptr<const pair_search_inputs> search_inputs;
    std::shared_ptr<window_pair_search> search;
    std::uint64_t installed_tag[2] = {0, 0};  // the load tags it was installed under
};

// Reads and aligns the given pair in the background, ahead of the user, so
// that when it is loaded next (as the next subject and its template) the
// images and the aligned template are ready at once. A pair prepared
// earlier and not yet loaded is forgotten; a result is dropped when another
// look-ahead was asked for meanwhile, and not used when the file, the
// settings or the slots' images have changed since. Null names prepare
// nothing.
void viewer_look_ahead(tarvelox_app& app, const char* template_name, const char* subject_name);

// The subject of the pair that the look-ahead holds ready; empty when none.
std::string viewer_prepared_subject(const viewer_state& viewer);

// The look-ahead holds the alignment of the very images on show.
bool prepared_alignment_fits_slots(const viewer_state& viewer);
