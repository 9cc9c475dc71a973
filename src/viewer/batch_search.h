// SPDX-License-Identifier: GPL-3.0-or-later
// AutoSearch "Batch": every pair of the batch list searched in the
// background, on the background thread pool, with a progress bar and a
// Cancel button; each pair's candidates are kept as it ends, and the panel
// lists the night's candidates ranked across pairs, which J and K step
// through (a step to another pair's candidate puts that pair on show).
// The pool's threads touch no toolkit and none of the app: what they find
// reaches the GUI thread through the main loop.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "viewer/candidate_list.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The progress bar and its Cancel button, in a row packed into column (a
// box); Cancel can be clicked while a batch search runs.
void batch_search_pack(tarvelox_app& app, GtkWidget* column);

// Handler of "Batch" (data: the app): searches the pairs of the batch list
// whose candidates are not kept yet, and lists the night's.
gboolean batch_search_clicked(GtkWidget* button, gpointer data);

// Handler of "Cancel" beside the bar, and of Escape (data: the app): no
// further pair starts; the pairs under way end and what was found stays.
gboolean batch_search_cancel_clicked(GtkWidget* button, gpointer data);

// True from "Batch" until the search has ended (cancelled or not) and its
// end has been said.
bool batch_search_running(const tarvelox_app& app);

// The window closes: the search is stopped and waited for, and its
// deliveries still queued in the main loop are dropped.
void batch_search_stop(tarvelox_app& app);

// The batch list changed: the kept candidates of pairs no longer in it go,
// from the list on show too.
void batch_search_list_changed(tarvelox_app& app);

// Puts the pair of entry on show, as the batch's navigation does; false
// (nothing changed) when the batch list no longer holds that pair.
bool batch_search_show_pair(tarvelox_app& app, const listed_candidate& entry);
