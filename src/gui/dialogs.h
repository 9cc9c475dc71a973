// SPDX-License-Identifier: GPL-3.0-or-later
// The modal message dialogs: the error dialog behind gui_error, and the
// yes/no question of gui_confirm.
#pragma once

#include <gtk/gtk.h>

// Builds and shows the "Tarvelox Error" dialog with the wrapped message;
// returns at once.
void gui_error_dialog(const char* message);

// Asks a question in the "Tarvelox Comfirm" dialog; "OK" runs on_ok with the
// dialog and data, "Cancel" on_cancel (when given), then either destroys the
// dialog. Returns at once.
using confirm_action = void (*)(GtkWidget* dialog, gpointer data);
void gui_confirm(const char* message, confirm_action on_ok, gpointer data, confirm_action on_cancel = nullptr);

// Installs gui_error_dialog as the error dialog hook of the log.
void install_error_dialog();
