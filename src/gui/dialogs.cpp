// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/dialogs.h"

#include <string>

#include "core/log.h"

namespace {

// GTK+ passes the clicked button first; the dialog to close comes as the user data.
void destroy_dialog(GtkWidget*, gpointer dialog) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

// Runs the action stored on the dialog under key, with the dialog's data.
void run_stored_action(GtkWidget* dialog, const char* key) {
    // gui_confirm stored the function as a plain pointer, and it is cast back to the same type
    // here. A null action does nothing, so that button merely closes the dialog.
    auto action = reinterpret_cast<confirm_action>(g_object_get_data(G_OBJECT(dialog), key));
    // OK and Cancel actions get the same data, and as their first argument the dialog, not the
    // button.
    if (action != nullptr) action(dialog, g_object_get_data(G_OBJECT(dialog), "tarvelox-on-ok-data"));
}

void run_confirm_action(GtkWidget*, gpointer dialog) { run_stored_action(GTK_WIDGET(dialog), "tarvelox-on-ok"); }
void run_cancel_action(GtkWidget*, gpointer dialog) { run_stored_action(GTK_WIDGET(dialog), "tarvelox-on-cancel"); }

}  // namespace

// Returns while the dialog is still open: no loop waits here, so the code that reported the error
// runs on.
void gui_error_dialog(const char* message) {
    std::string text = dialog_text("ERROR:\n", message);
    GtkWidget* dialog = gtk_dialog_new();
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), label);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    GtkWidget* close = gtk_button_new_with_label("Close");
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area), box);
    g_signal_connect(close, "clicked", G_CALLBACK(destroy_dialog), dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), "Tarvelox Error");
    gtk_widget_show_all(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

// Returns before the user has answered, so the caller's next lines cannot rely on a choice.
// Nothing here copies or frees data; it must stay valid until a button is clicked.
void gui_confirm(const char* message, confirm_action on_ok, gpointer data, confirm_action on_cancel) {
    std::string text = dialog_text("QUERY:\n", message);
    GtkWidget* dialog = gtk_dialog_new();
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    GtkWidget* label = gtk_label_new(text.c_str());
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* ok = gtk_button_new_with_label("OK");
    g_object_set_data(G_OBJECT(dialog), "tarvelox-on-cancel", reinterpret_cast<gpointer>(on_cancel));
    // Handlers of a signal run in the order they were connected. The action has to come before
    // destroy_dialog, because it reads its function and data from the dialog; the OK button keeps
    // the same order.
    g_signal_connect(cancel, "clicked", G_CALLBACK(run_cancel_action), dialog);
    g_signal_connect(cancel, "clicked", G_CALLBACK(destroy_dialog), dialog);
    g_object_set_data(G_OBJECT(dialog), "tarvelox-on-ok", reinterpret_cast<gpointer>(on_ok));
    g_object_set_data(G_OBJECT(dialog), "tarvelox-on-ok-data", data);
    g_signal_connect(ok, "clicked", G_CALLBACK(run_confirm_action), dialog);
    g_signal_connect(ok, "clicked", G_CALLBACK(destroy_dialog), dialog);
    gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), ok, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area), box);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), label);
    gtk_window_set_title(GTK_WINDOW(dialog), "Tarvelox Comfirm");
    gtk_widget_show_all(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

// Call it once GTK+ is initialised: a held-back warning about an unwritable log is shown as soon
// as the hook is set.
void install_error_dialog() { set_error_dialog_hook(gui_error_dialog); }
