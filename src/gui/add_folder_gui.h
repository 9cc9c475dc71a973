// SPDX-License-Identifier: GPL-3.0-or-later
// The two "Add folder..." buttons of the batch panel: a file dialog each,
// whose OK adds the chosen folder tree or single file under FITS_PATH to the
// template or the subject list.
#pragma once

#include <gtk/gtk.h>

// Handlers of "Add folder..." under "Templates" and under "Subjects": open
// the file dialog preset with FITS_PATH, whatever the viewer is doing (data:
// the app).
void gui_add_templates_dialog(GtkWidget* button, gpointer data);
void gui_add_subjects_dialog(GtkWidget* button, gpointer data);

// Handlers of those dialogs' OK buttons: a name under FITS_PATH is added as
// a source and the dialog closes; any other name is reported and the dialog
// stays open for another choice.
void gui_add_templates_ok(GtkWidget* button, gpointer dialog);
void gui_add_subjects_ok(GtkWidget* button, gpointer dialog);
