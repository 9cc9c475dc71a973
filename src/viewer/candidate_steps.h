// SPDX-License-Identifier: GPL-3.0-or-later
// Stepping through the listed candidates and deciding on them: J and K (and
// a click on the panel's row) centre the view on one at 2:1, so that a blink
// shows it; Y keeps it as a suspect, as a mark made with C is kept; X
// rejects it, and it is neither listed nor drawn again for its pair while
// the window runs.
#pragma once

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The zoom a step shows a candidate at.
constexpr double CANDIDATE_ZOOM = 2.0;

// The next (direction +1) or previous (-1) candidate, round the list's
// ends. Before the search of the pair on show is back, asks for it (as
// "This image" does) and steps once it has come.
void candidate_step(tarvelox_app& app, int direction);

// The listed candidate number index (0-based) goes on show.
void candidate_go_to(tarvelox_app& app, int index);

// The status line says which listed candidate number index is and where.
void candidate_say(tarvelox_app& app, int index);

// The candidate on show becomes a suspect of its subject in suspects.csv.
void candidate_accept(tarvelox_app& app);

// The candidate on show is rejected for its pair.
void candidate_reject(tarvelox_app& app);
