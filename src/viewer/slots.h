// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's four image slots (template, subject, aligned template,
// result): switching between them, blink, and the viewer's start and end.
// Loading the file slots and the look-ahead have headers of their own,
// included here for the slots' users.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "viewer/viewer_state.h"
#include "viewer/look_ahead.h"
#include "viewer/slot_loading.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Handlers of "(T)emplate", "(S)ubject", "(A)ligned T." and "(R)esult"; data
// is the app. The aligned slot and the Result are made on demand (aligned,
// then subtracted) when the pair on show has not been aligned yet.
gboolean show_template(GtkWidget* button, gpointer data);
gboolean show_subject(GtkWidget* button, gpointer data);
gboolean show_aligned_template(GtkWidget* button, gpointer data);
gboolean show_result(GtkWidget* button, gpointer data);

// Handler of "(B)link T/S" (data: the app): blink on, and the first blink
// step at once.
gboolean blink_start(GtkWidget* button, gpointer data);

// The one-second timer (data: the app): swaps subject and aligned template while blinking
// (and not while the viewer is busy making the aligned template). Always
// returns true so that the timer keeps firing.
gboolean blink_tick(gpointer data);

// Waits for the viewer's background work and runs its results, as if the
// main loop had got to them (for tests and scripted walks of the window).
void viewer_settle(tarvelox_app& app);

// Stops the background work and releases the four slot images (at quit);
// harmless when run twice.
void slots_release(viewer_state& viewer);

// Puts the viewer back in its start state, the window kept (for tests and
// benchmarks that start afresh on a window already up).
void viewer_reset(tarvelox_app& app);
