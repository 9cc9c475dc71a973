// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs of the batch controller and the entry: the toolkit's
// file selection, which returns one full name, a file or a folder.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "gui/app.h"

// The handler of a dialog's OK button; it receives the dialog.
using file_selection_ok = void (*)(GtkWidget* button, gpointer dialog);

// Opens a modal file selection dialog over the app's main window, titled
// title, preset with preset, and returns it at once. Cancel and its own
// destruction close it; OK runs on_ok with the dialog, which closes it when it
// is done. The dialog carries the app for its OK handler.
GtkWidget* open_file_selection(tarvelox_app& app, const char* title, const std::string& preset,
                               file_selection_ok on_ok);

// The app that opened the file selection dialog.
tarvelox_app& app_of_dialog(gpointer dialog);

// The full name chosen in a file selection dialog: the typed or selected
// name, or the folder on show, ending in '/', when none is.
std::string file_selection_name(gpointer dialog);

// The FITS path test on the name chosen in dialog: its part after FITS_PATH,
// or nothing after the error of a name chosen outside FITS_PATH has been
// reported.
std::optional<std::string> chosen_name_under_fits_path(gpointer dialog);
