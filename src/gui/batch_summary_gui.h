// SPDX-License-Identifier: GPL-3.0-or-later
// The "Summary..." button of the batch panel: a file dialog for the name of
// the summary file, which its OK writes.
#pragma once

#include <gtk/gtk.h>

// Handler of "Summary..." (data: the app): opens the "File selection" dialog
// with an empty name; nothing while the viewer is busy.
void gui_batch_summary(GtkWidget* button, gpointer data);

// Handler of that dialog's OK: writes the summary to the chosen file (any
// full name; an existing file is replaced), reports a file that cannot be
// opened or written, and closes the dialog in every case.
void gui_batch_summary_do(GtkWidget* button, gpointer dialog);
