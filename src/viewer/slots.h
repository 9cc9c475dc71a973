// The viewer's four image slots (template, subject, aligned template,
// result), loading the two file slots, switching between slots, and blink.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "gui/app.h"

constexpr std::size_t SLOT_FILENAME_LIMIT = 1023;
constexpr std::size_t SLOT_OBJECT_NAME_LIMIT = 255;

// Sets slot_filename[slot], cut to its 1023-character limit.
void set_slot_filename(viewer_state& viewer, int slot, const std::string& name);

// How a load reports a file it could not read: in the status line and the
// caption only (stepping through a night), or with a dialog too (a file the
// user opened).
enum class load_reporting { status_line, dialogs };

// Loads the file named in slot_filename[n] (n is 0 or 1) into slot n. The
// aligned template, matched template and difference of the pair that was on
// show go; when the aligned slot or the Result is on show, it is made anew.
void load_slot(tarvelox_app& app, int n, load_reporting reporting);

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

// Waits for the viewer's background work and runs its results, as if the
// main loop had got to them (for tests and scripted walks of the window).
void viewer_settle(tarvelox_app& app);

// Stops the background work and releases the four slot images (at quit);
// harmless when run twice.
void slots_release(viewer_state& viewer);

// Puts the viewer back in its start state, the window kept (for tests and
// benchmarks that start afresh on a window already up).
void viewer_reset(tarvelox_app& app);
