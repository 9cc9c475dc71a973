// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/display_controls.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "gui/app.h"
#include "image/display_transform.h"
#include "viewer/display.h"
#include "viewer/status_line.h"

namespace {

// Two decimals make the entry coarser than the stored factor: 1 / 1.1 = 0.90909 reads "0.91", and
// Enter pressed on that text stores 0.91 itself.
void show_factor(tarvelox_app& app, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", app.viewer.slot_brightness_factor[n]);
    gtk_entry_set_text(GTK_ENTRY(app.window.brightness_entries[n]), text);
}

// gui_imagedisplay only renders the slot's picture; present_slot queues the redraw. A slot other
// than the current one just gets its picture ready for when it is put on show.
void rerender(tarvelox_app& app, int n) {
    gui_imagedisplay(app, n);
    if (n == app.viewer.current_slot) present_slot(app, n);
}

// change gets the old factor and returns the new one, already bounded. viewer_busy is held until
// the slot is rendered, and a call that comes meanwhile leaves without touching the factor.
// brightness_entered honours the same flag, so a path that left it set would stop both the buttons
// and the entries.
template <typename Change>
void change_factor(tarvelox_app& app, int n, Change change) {
    viewer_state& viewer = app.viewer;
    if (viewer.viewer_busy) return;
    viewer.viewer_busy = 1;
    viewer.slot_brightness_factor[n] = change(viewer.slot_brightness_factor[n]);
    show_factor(app, n);
    rerender(app, n);
    viewer.viewer_busy = 0;
}

// Signal adaptors: the app travels as the user data, the slot number or type
// code on the widget.
constexpr const char* CONTROL_CODE_KEY = "tarvelox-control-code";

// The number is stored in the pointer itself, so there is nothing to allocate or free.
void set_code(GtkWidget* widget, int code) {
    g_object_set_data(G_OBJECT(widget), CONTROL_CODE_KEY, GINT_TO_POINTER(code));
}
// A widget that was given no code reads as 0, the first slot, so set_code has to run on each
// widget whose handler asks for its code.
int code_of(GtkWidget* widget) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), CONTROL_CODE_KEY)); }

gboolean on_brighten(GtkWidget* button, gpointer app) { brighten_slot(app_of(app), code_of(button)); return TRUE; }
gboolean on_dim(GtkWidget* button, gpointer app) { dim_slot(app_of(app), code_of(button)); return TRUE; }
gboolean on_entry(GtkWidget* entry, gpointer app) { brightness_entered(app_of(app), code_of(entry)); return TRUE; }
gboolean on_brighten_all(GtkWidget*, gpointer app) { brighten_all(app_of(app)); return TRUE; }
gboolean on_dim_all(GtkWidget*, gpointer app) { dim_all(app_of(app)); return TRUE; }
gboolean on_transform(GtkWidget* button, gpointer app) { select_transform(app_of(app), code_of(button)); return TRUE; }

// "Match brightness": the aligned slot shows the template scaled to the
// subject, or as it was resampled.
gboolean on_match(GtkWidget* button, gpointer data) {
    tarvelox_app& app = app_of(data);
    app.viewer.match_brightness = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) != 0;
    // The aligned slot is rendered even when another one is on show, so that its picture already
    // follows the toggle when it is next shown.
    gui_imagedisplay(app, ALIGNED_SLOT);
    present_slot(app, app.viewer.current_slot);
    return TRUE;
}

}  // namespace

void brighten_slot(tarvelox_app& app, int n) {
    change_factor(app, n, [](double factor) {
        factor /= BRIGHTNESS_STEP;
        return factor < BRIGHTNESS_MIN ? BRIGHTNESS_MIN : factor;
    });
}

void dim_slot(tarvelox_app& app, int n) {
    change_factor(app, n, [](double factor) {
        factor *= BRIGHTNESS_STEP;
        return factor > BRIGHTNESS_MAX ? BRIGHTNESS_MAX : factor;
    });
}

void brightness_entered(tarvelox_app& app, int n) {
    viewer_state& viewer = app.viewer;
    if (viewer.viewer_busy) return;
    viewer.viewer_busy = 1;
    // A copy, because show_factor replaces the entry's text before the message below quotes what
    // was typed.
    const std::string typed = gtk_entry_get_text(GTK_ENTRY(app.window.brightness_entries[n]));
    double value = 0.0;
    if (!read_number(typed.c_str(), value)) {
        // A typo ("2abc", "abc") keeps the factor: read as 0 it would take the
        // lower limit and the picture would go white.
        show_factor(app, n);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", viewer.slot_brightness_factor[n]);
        status_line_show(app.window, "'" + typed + "' is not a brightness factor: the factor stays " + text + ".");
        // Takes the focus off the entry: handle_key leaves keys alone while an entry has it, so
        // the one-key commands work again from here.
        gtk_window_set_focus(GTK_WINDOW(app.window.main_window), nullptr);
        viewer.viewer_busy = 0;
        return;
    }
    // "0e999" parses as 0 times infinity, which is no number: it is zero
    // written large, so it takes the lower limit like any other zero.
    if (std::isnan(value)) value = BRIGHTNESS_MIN;
    // Not-a-number had to go first, since it compares false with both limits and would pass
    // through. 0 becomes 0.01 and 25 becomes 10.0.
    if (value < BRIGHTNESS_MIN) value = BRIGHTNESS_MIN;
    if (value > BRIGHTNESS_MAX) value = BRIGHTNESS_MAX;
    viewer.slot_brightness_factor[n] = value;
    show_factor(app, n);
    rerender(app, n);
    gtk_window_set_focus(GTK_WINDOW(app.window.main_window), nullptr);
    viewer.viewer_busy = 0;
}

// Each slot is bounded by itself, so the ratio between slots can change at a limit; with dim_all,
// 1.0 and 9.5 become 1.1 and 10.0.
void brighten_all(tarvelox_app& app) {
    for (int n = 0; n < SLOT_COUNT; ++n) brighten_slot(app, n);
}

void dim_all(tarvelox_app& app) {
    for (int n = 0; n < SLOT_COUNT; ++n) dim_slot(app, n);
}

// The type is stored before the loop because rendering reads it back through shown_transform_type,
// which still gives a difference in the Result slot its own stretch.
void select_transform(tarvelox_app& app, int type) {
    app.display.transform_type = type;
    for (int n = 0; n < SLOT_COUNT; ++n) gui_imagedisplay(app, n);
    present_slot(app, app.viewer.current_slot);
    gtk_window_set_focus(GTK_WINDOW(app.window.main_window), nullptr);
}

// The entries, the match button and the transform buttons must already be in app.window. The
// handlers keep the address of app, so it has to outlive these widgets.
void connect_display_controls(tarvelox_app& app, GtkWidget* const brighten_buttons[4], GtkWidget* const dim_buttons[4],
                              GtkWidget* brighten_all_button, GtkWidget* dim_all_button) {
    for (int n = 0; n < SLOT_COUNT; ++n) {
        set_code(brighten_buttons[n], n);
        set_code(dim_buttons[n], n);
        set_code(app.window.brightness_entries[n], n);
        g_signal_connect(brighten_buttons[n], "clicked", G_CALLBACK(on_brighten), &app);
        g_signal_connect(dim_buttons[n], "clicked", G_CALLBACK(on_dim), &app);
        g_signal_connect(app.window.brightness_entries[n], "activate", G_CALLBACK(on_entry), &app);
    }
    g_signal_connect(brighten_all_button, "clicked", G_CALLBACK(on_brighten_all), &app);
    g_signal_connect(dim_all_button, "clicked", G_CALLBACK(on_dim_all), &app);
    g_signal_connect(app.window.match_button, "toggled", G_CALLBACK(on_match), &app);
    // In the order of transform_buttons: button i selects types[i], so the two must change
    // together.
    const int types[4] = {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA, TRANSFORM_AUTO};
    for (int i = 0; i < 4; ++i) {
        set_code(app.window.transform_buttons[i], types[i]);
        g_signal_connect(app.window.transform_buttons[i], "clicked", G_CALLBACK(on_transform), &app);
    }
}
