// SPDX-License-Identifier: GPL-3.0-or-later
// The "Replace with new file:" entry with its "Open" and "Browse..."
// buttons: a file named there loads into the slot on show; a folder is
// imported into the matching batch list after a question.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "gui/app.h"

// The handlers' user data is the app.

// Handler of "Browse...": opens the "File selection" dialog preset with
// FITS_PATH followed by the entry's text; nothing while the viewer is busy.
void gui_browse(GtkWidget* button, gpointer data);

// Handler of the browse dialog's OK: a name under FITS_PATH goes into the
// entry, is opened and the dialog closes; any other name is reported and the
// dialog stays open.
void gui_browse_ok(GtkWidget* button, gpointer dialog);

// Handler of "Open" and of Enter in the entry, also run after a browse or a
// drop: loads the named file into the template or subject slot on show, or
// asks whether to import the named folder into that slot's list. Refused in
// blink mode and over the aligned template or the result; nothing while the
// viewer is busy.
void gui_open_file(GtkWidget* widget, gpointer data);

// The OK action of the import question (data: the app): adds the folder
// named in the entry (read again now) to the template or subject list, as the
// slot on show is.
void gui_import_folder(GtkWidget* dialog, gpointer data);

// Puts a name relative to FITS_PATH into the entry. A name that the entry
// cannot hold whole (not UTF-8 text, or longer than its character limit) is
// reported and the entry keeps its text: false.
bool open_entry_set_name(const main_window_handles& window, const std::string& name);
