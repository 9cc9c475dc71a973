// SPDX-License-Identifier: GPL-3.0-or-later
// The captions of the slot on show: the three labels above the image that
// name the slot, its file and its object, or say why it is empty.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "viewer/viewer_state.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Shows text in a label.
void set_label(GtkWidget* label, const std::string& text);

// The three labels for slot n.
void describe_slot(tarvelox_app& app, int n);

// The labels while blinking, for the blink phase on show.
void set_blink_labels(tarvelox_app& app);

// Slot n, the aligned template or the Result, goes on show with its picture
// and caption; the viewer is free again.
void present_made_slot(tarvelox_app& app, int n);
