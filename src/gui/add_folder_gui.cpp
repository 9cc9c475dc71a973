// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/add_folder_gui.h"

#include "gui/batch_gui.h"
#include "gui/file_selection_gui.h"
#include "core/config.h"
#include "viewer/batch_search.h"

// Adds batch sources in two steps: a button opens a file dialog, and that dialog's OK handler
// checks the name, adds it to its list, tells the batch search of the change and closes the
// dialog. The app travels with the dialog from the first step to the second.
void gui_add_templates_dialog(GtkWidget*, gpointer data) {
    open_file_selection(app_of(data), "File selection -- Add Batch of Templates", FITS_PATH, gui_add_templates_ok);
}

void gui_add_subjects_dialog(GtkWidget*, gpointer data) {
    open_file_selection(app_of(data), "File selection -- Add Batch of Subjects", FITS_PATH, gui_add_subjects_ok);
}

void gui_add_templates_ok(GtkWidget*, gpointer dialog) {
    std::optional<std::string> name = chosen_name_under_fits_path(dialog);
    if (!name) return;
    gui_batch_add_template_source(app_of_dialog(dialog).window, name->c_str());
    batch_search_list_changed(app_of_dialog(dialog));
    // Destroyed last, because the calls above still reach the app through the dialog.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void gui_add_subjects_ok(GtkWidget*, gpointer dialog) {
    std::optional<std::string> name = chosen_name_under_fits_path(dialog);
    if (!name) return;
    gui_batch_add_subject_source(app_of_dialog(dialog).window, name->c_str());
    batch_search_list_changed(app_of_dialog(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}
