// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/blink_rate.h"

#include "gui/app.h"
#include "viewer/slots.h"

namespace {

// Runs the single GLib timeout that calls blink_tick and builds the combo box that sets its pace.
// A choice in the box becomes an interval in milliseconds and restarts the timer, whose source id
// and interval are kept together in app.window. The texts share their index with
// BLINK_INTERVALS_MS (row 0 reads "0.5 s" and means 500), so the two must keep the same order.
constexpr const char* CHOICE_TEXTS[BLINK_INTERVAL_CHOICES] = {"0.5 s", "1 s", "2 s"};

void on_changed(GtkComboBox* chooser, gpointer data) {
    const int choice = gtk_combo_box_get_active(chooser);
    // GTK reports -1 when no row is active.
    if (choice < 0 || choice >= BLINK_INTERVAL_CHOICES) return;
    tarvelox_app& app = app_of(data);
    // Choosing the pace already running leaves the timer's current wait undisturbed.
    if (BLINK_INTERVALS_MS[choice] != app.window.blink_interval) blink_timer_start(app, BLINK_INTERVALS_MS[choice]);
}

}  // namespace

void blink_timer_start(tarvelox_app& app, guint interval_ms) {
    // Without this the old timeout would go on calling blink_tick beside the new one, its id lost.
    blink_timer_stop(app);
    app.window.blink_timer = g_timeout_add(interval_ms, blink_tick, &app);
    app.window.blink_interval = interval_ms;
}

void blink_timer_stop(tarvelox_app& app) {
    if (app.window.blink_timer != 0) g_source_remove(app.window.blink_timer);
    app.window.blink_timer = 0;
    app.window.blink_interval = 0;
}

guint blink_interval_ms(const tarvelox_app& app) { return app.window.blink_timer != 0 ? app.window.blink_interval : 0; }

GtkWidget* blink_rate_chooser_new(tarvelox_app& app) {
    GtkWidget* chooser = gtk_combo_box_text_new();
    int start = 0;
    for (int i = 0; i < BLINK_INTERVAL_CHOICES; ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(chooser), CHOICE_TEXTS[i]);
        if (BLINK_INTERVALS_MS[i] == BLINK_DEFAULT_INTERVAL_MS) start = i;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), start);
    // A click leaves the keyboard focus where it was, so that the keys go on
    // working as before.
    gtk_combo_box_set_focus_on_click(GTK_COMBO_BOX(chooser), FALSE);
    gtk_widget_set_tooltip_text(chooser, "How long blink shows each image");
    // Connected after the first row is set active, so building the chooser does not start the
    // timer.
    g_signal_connect(chooser, "changed", G_CALLBACK(on_changed), &app);
    app.window.blink_rate_chooser = chooser;
    return chooser;
}
