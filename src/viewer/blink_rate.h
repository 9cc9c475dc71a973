// SPDX-License-Identifier: GPL-3.0-or-later
// How fast blink swaps subject and aligned template: the blink timer, its
// interval, and the chooser beside "(B)link T/S" that sets it to 0.5, 1 or 2
// seconds (1 s at start).
#pragma once

#include <gtk/gtk.h>

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The intervals the chooser offers, in its order, and the one at start.
constexpr guint BLINK_INTERVALS_MS[] = {500, 1000, 2000};
constexpr int BLINK_INTERVAL_CHOICES = 3;
constexpr guint BLINK_DEFAULT_INTERVAL_MS = 1000;

// Starts the blink timer (blink_tick, with the app as its data) at this
// interval, in place of the one running; a blink under way goes on at the
// new pace.
void blink_timer_start(tarvelox_app& app, guint interval_ms);

// Stops the blink timer (at quit); harmless without one.
void blink_timer_stop(tarvelox_app& app);

// The interval the blink timer runs at, in milliseconds; 0 while it is stopped.
guint blink_interval_ms(const tarvelox_app& app);

// The chooser of the blink interval, set to the one at start; choosing
// restarts the timer. Kept in app.window.blink_rate_chooser.
GtkWidget* blink_rate_chooser_new(tarvelox_app& app);
