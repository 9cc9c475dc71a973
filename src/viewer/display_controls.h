// SPDX-License-Identifier: GPL-3.0-or-later
// The "Display Control" column: per-slot and all-slot brightness, and the
// choice of stretch.
#pragma once

#include <gtk/gtk.h>

#include "viewer/viewer_state.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

constexpr double BRIGHTNESS_STEP = 1.1;
constexpr double BRIGHTNESS_MIN = 0.01;
constexpr double BRIGHTNESS_MAX = 10.0;

// Brighten divides the slot's factor by 1.1 (floor 0.01), Dim multiplies it
// (ceiling 10.0); both re-render the slot.
void brighten_slot(tarvelox_app& app, int n);
void dim_slot(tarvelox_app& app, int n);

// Reads the slot's entry with parse_number, bounds it, writes it back.
void brightness_entered(tarvelox_app& app, int n);

void brighten_all(tarvelox_app& app);
void dim_all(tarvelox_app& app);

// Sets the stretch of every slot and re-renders all four.
void select_transform(tarvelox_app& app, int type);

// Connects the column's buttons, entries and radio buttons to the above;
// the handlers get the app as their user data.
void connect_display_controls(tarvelox_app& app, GtkWidget* const brighten_buttons[4], GtkWidget* const dim_buttons[4],
                              GtkWidget* brighten_all_button, GtkWidget* dim_all_button);
