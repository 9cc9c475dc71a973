// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/first_configuration_gui.h"

#include "core/config_location.h"
#include "core/log.h"

namespace {

// Walks the user through a first configuration as a chain of blocking dialogs: a yes/no question,
// the images folder, the output folder, then the write. Each dialog runs its own nested loop and
// is destroyed before the next opens, so the main loop need not be running. Nothing is written
// until both folders are known, so stopping early leaves no configuration behind.
bool asked_yes(const std::string& folder) {
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
        "No tarvelox.config was found in the working folder nor in %s.\n\n"
        "Write one there? You choose the folder of your images next, then the folder that saved "
        "images and the suspects list go to.",
        folder.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Tarvelox");
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Closing the dialog by its window frame gives another response than YES and so counts as a
    // no.
    return response == GTK_RESPONSE_YES;
}

// The folder chosen in a folder dialog titled title that starts in start;
// empty when it was cancelled.
std::string choose_folder(const char* title, const std::string& start) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GTK_STOCK_CANCEL,
                                    GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    std::string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr) chosen = name;
        // The chooser hands over a newly allocated string, freed here once copied; g_free accepts
        // null.
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

}  // namespace

bool offer_first_configuration(const std::string& folder) {
    if (!asked_yes(folder)) return false;
    const char* home = g_get_home_dir();
    // Without a home directory the start is empty, and choose_folder then leaves the chooser at
    // its own default folder.
    const std::string images = choose_folder("Tarvelox: the folder of your images", home != nullptr ? home : "");
    if (images.empty()) return false;
    const std::string output = choose_folder("Tarvelox: the folder for saved images", images);
    if (output.empty()) return false;
    std::string error;
    if (!write_user_configuration(folder, images, output, error)) {
        gui_error(format_message("Error: tarvelox.config could not be written (%s).\n", error.c_str()));
        return false;
    }
    // The file name follows folder directly, so folder must end in '/':
    // "/home/u/.config/tarvelox/" logs as "/home/u/.config/tarvelox/tarvelox.config". The images
    // folder gets its '/' from the format instead.
    gui_log(format_message("Wrote %starvelox.config for the images in %s/\n", folder.c_str(), images.c_str()));
    return true;
}
