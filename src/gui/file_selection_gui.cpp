// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/file_selection_gui.h"

#include "batch/fits_path.h"
#include "core/config.h"
#include "core/log.h"

namespace {

// Runs the file selection dialog and turns its answer into a name under FITS_PATH. The dialog
// itself is the only link between opening and answering: open_file_selection stores the app on it
// under this key, the OK handler receives the dialog, and app_of_dialog and
// chosen_name_under_fits_path read from it. They therefore have to be called before the handler
// destroys it.
constexpr const char* DIALOG_APP_KEY = "tarvelox-app";

}  // namespace

GtkWidget* open_file_selection(tarvelox_app& app, const char* title, const std::string& preset,
                               file_selection_ok on_ok) {
    GtkWidget* dialog = gtk_file_selection_new(title);
    // Only the pointer is stored, with no destroy notifier, so the app must outlive the dialog.
    g_object_set_data(G_OBJECT(dialog), DIALOG_APP_KEY, &app);
    GtkFileSelection* selection = GTK_FILE_SELECTION(dialog);
    gtk_file_selection_set_filename(selection, preset.c_str());
    g_signal_connect(selection->ok_button, "clicked", G_CALLBACK(on_ok), dialog);
    // The swapped connection passes the dialog as first argument; a plain one would make
    // gtk_widget_destroy remove just the Cancel button.
    g_signal_connect_swapped(selection->cancel_button, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);
    if (app.window.main_window != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(app.window.main_window));
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    return dialog;
}

tarvelox_app& app_of_dialog(gpointer dialog) { return app_of(g_object_get_data(G_OBJECT(dialog), DIALOG_APP_KEY)); }

std::string file_selection_name(gpointer dialog) {
    GtkFileSelection* selection = GTK_FILE_SELECTION(dialog);
    const gchar* name = gtk_file_selection_get_filename(selection);
    std::string full = name != nullptr ? name : "";
    // With its entry empty the dialog returns the folder on show without a
    // closing separator; give it one, as FITS_PATH has, so that FITS_PATH
    // itself can be chosen.
    const gchar* typed = gtk_entry_get_text(GTK_ENTRY(selection->selection_entry));
    // For example, "/data/fits" with an empty entry becomes "/data/fits/".
    if (typed != nullptr && *typed == '\0' && !full.empty() && full.back() != '/') full += '/';
    return full;
}

std::optional<std::string> chosen_name_under_fits_path(gpointer dialog) {
    const std::string chosen = file_selection_name(dialog);
    std::optional<std::string> remainder = fits_path_remainder(chosen, FITS_PATH);
    // Tests for a missing value, not an empty one: an empty remainder is returned to the caller
    // without an error.
    if (!remainder) {
        gui_error(format_message("[%s] Error: Filename entered using file browser (%s) does not live in standard FITS "
                                 "path (%s) specified in tarvelox.config. Either change tarvelox.config, or move file "
                                 "into this path.\n",
                                 gui_timestamp(), chosen.c_str(), FITS_PATH.c_str()));
    }
    return remainder;
}
