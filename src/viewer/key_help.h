// SPDX-License-Identifier: GPL-3.0-or-later
// The list of the viewer's keys: a modal dialog, and a small button in the
// main window that opens it and shows the list as its tooltip.
#pragma once

#include <gtk/gtk.h>

constexpr const char* KEY_HELP_TITLE = "Tarvelox Keys";
constexpr const char* KEY_HELP_BUTTON_LABEL = "Keys (F1)";

// Shows the "Tarvelox Keys" dialog over parent, modal; its "Close" button and
// Escape close it. Returns at once.
void show_key_help(GtkWindow* parent);

// The "Keys (F1)" button: opens the dialog over its own window; its tooltip
// is the key list.
GtkWidget* key_help_button();
