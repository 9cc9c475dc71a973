// SPDX-License-Identifier: GPL-3.0-or-later
// The one main window: its widget tree, whose handles go into the app, and
// start-up and quit.
#pragma once

#include <gtk/gtk.h>

#include "core/version.h"
#include "gui/app.h"

constexpr const char* MAIN_WINDOW_TITLE = "TARVELOX - Version " TARVELOX_VERSION;

// The banner of the console and the log: three lines, the last with the
// build time and date.
const char* banner_text();

// Builds the whole window with every control into app.window, shows it, and
// starts the blink timer at one second. Every handler gets the app as its user
// data.
void build_main_window(tarvelox_app& app);

// The quit handler of "delete_event" and "destroy" (data: the app): stops the
// blink timer, releases the slot images, their pictures and the batch lists,
// asks the main loop to quit, returns false. Harmless when run twice.
gboolean gui_quit(GtkWidget* widget, GdkEvent* event, gpointer data);

// Start-up after the toolkit is initialised: window, configuration, batch.
// The app outlives the window.
void start_up(tarvelox_app& app);
