// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/key_help.h"

#include <string>

#include "viewer/keys.h"

namespace {

// Alignment 0.0 puts the text at the left edge of its cell and 0.5 centres it vertically; a label
// is otherwise centred both ways.
GtkWidget* left_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
    return label;
}

// The key list in two columns: the keys in bold, then what they do.
GtkWidget* key_table() {
    const auto& list = key_list();
    GtkWidget* table = gtk_table_new(static_cast<guint>(list.size()), 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 16);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    guint row = 0;
    for (const key_description& line : list) {
        GtkWidget* keys = left_label("");
        // Escaping keeps a character such as & or < in a key's name from being read as markup. The
        // string belongs to this loop, which frees it once the label has taken it.
        gchar* markup = g_markup_printf_escaped("<b>%s</b>", line.keys);
        gtk_label_set_markup(GTK_LABEL(keys), markup);
        g_free(markup);
        gtk_table_attach(GTK_TABLE(table), keys, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
        gtk_table_attach(GTK_TABLE(table), left_label(line.action), 1, 2, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
        ++row;
    }
    return table;
}

// Any response, the Close button's or Escape's, closes the dialog.
void close_dialog(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

// The window is looked up at the click, because the button is in no window yet when
// key_help_button makes it. Outside a window the dialog opens without a parent.
void on_button_clicked(GtkWidget* button, gpointer) {
    GtkWidget* window = gtk_widget_get_toplevel(button);
    show_key_help(GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr);
}

}  // namespace

// No nested main loop runs here: the dialog lives on after the return until close_dialog or the
// end of its parent destroys it.
void show_key_help(GtkWindow* parent) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(KEY_HELP_TITLE, parent, GTK_DIALOG_DESTROY_WITH_PARENT, "Close",
                                                    GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget* box = gtk_vbox_new(FALSE, 10);
    gtk_container_set_border_width(GTK_CONTAINER(box), 10);
    gtk_box_pack_start(GTK_BOX(box), key_table(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), left_label(KEYS_IN_ENTRY_NOTE), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), box);
    g_signal_connect(dialog, "response", G_CALLBACK(close_dialog), nullptr);
    gtk_widget_show_all(dialog);
    // While it is modal, key presses do not reach the main window, so F1 cannot stack a second
    // dialog.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

GtkWidget* key_help_button() {
    GtkWidget* button = gtk_button_new_with_label(KEY_HELP_BUTTON_LABEL);
    gtk_widget_set_tooltip_text(button, key_list_text().c_str());
    g_signal_connect(button, "clicked", G_CALLBACK(on_button_clicked), nullptr);
    return button;
}
