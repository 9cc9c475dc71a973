#include "viewer/display_controls.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "viewer/display.h"
#include "viewer/slots.h"

namespace {

void show_factor(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", slot_brightness_factor[n]);
    gtk_entry_set_text(GTK_ENTRY(window_handles.brightness_entries[n]), text);
}

void rerender(int n) {
    gui_imagedisplay(n);
    if (n == current_slot) present_slot(n);
}

template <typename Change>
void change_factor(int n, Change change) {
    if (viewer_busy) return;
    viewer_busy = 1;
    slot_brightness_factor[n] = change(slot_brightness_factor[n]);
    show_factor(n);
    rerender(n);
    viewer_busy = 0;
}

// Signal adaptors: the slot number or type code travels as the user data.
gint data_int(gpointer data) { return GPOINTER_TO_INT(data); }
gboolean on_brighten(GtkWidget*, gpointer slot) { brighten_slot(data_int(slot)); return TRUE; }
gboolean on_dim(GtkWidget*, gpointer slot) { dim_slot(data_int(slot)); return TRUE; }
gboolean on_entry(GtkWidget*, gpointer slot) { brightness_entered(data_int(slot)); return TRUE; }
gboolean on_brighten_all(GtkWidget*, gpointer) { brighten_all(); return TRUE; }
gboolean on_dim_all(GtkWidget*, gpointer) { dim_all(); return TRUE; }
gboolean on_transform(GtkWidget*, gpointer type) { select_transform(data_int(type)); return TRUE; }

}  // namespace

void brighten_slot(int n) {
    change_factor(n, [](double factor) {
        factor /= BRIGHTNESS_STEP;
        return factor < BRIGHTNESS_MIN ? BRIGHTNESS_MIN : factor;
    });
}

void dim_slot(int n) {
    change_factor(n, [](double factor) {
        factor *= BRIGHTNESS_STEP;
        return factor > BRIGHTNESS_MAX ? BRIGHTNESS_MAX : factor;
    });
}

void brightness_entered(int n) {
    if (viewer_busy) return;
    viewer_busy = 1;
    double value = parse_number(gtk_entry_get_text(GTK_ENTRY(window_handles.brightness_entries[n])));
    // "0e999" parses as 0 times infinity, which is no number: it is zero
    // written large, so it takes the lower limit like any other zero.
    if (std::isnan(value)) value = BRIGHTNESS_MIN;
    if (value < BRIGHTNESS_MIN) value = BRIGHTNESS_MIN;
    if (value > BRIGHTNESS_MAX) value = BRIGHTNESS_MAX;
    slot_brightness_factor[n] = value;
    show_factor(n);
    rerender(n);
    gtk_window_set_focus(GTK_WINDOW(window_handles.main_window), nullptr);
    viewer_busy = 0;
}

void brighten_all() {
    for (int n = 0; n < SLOT_COUNT; ++n) brighten_slot(n);
}

void dim_all() {
    for (int n = 0; n < SLOT_COUNT; ++n) dim_slot(n);
}

void select_transform(int type) {
    display_transform_type = type;
    for (int n = 0; n < SLOT_COUNT; ++n) gui_imagedisplay(n);
    present_slot(current_slot);
    gtk_window_set_focus(GTK_WINDOW(window_handles.main_window), nullptr);
}

void connect_display_controls(GtkWidget* const brighten_buttons[4], GtkWidget* const dim_buttons[4],
                              GtkWidget* brighten_all_button, GtkWidget* dim_all_button) {
    for (int n = 0; n < SLOT_COUNT; ++n) {
        g_signal_connect(brighten_buttons[n], "clicked", G_CALLBACK(on_brighten), GINT_TO_POINTER(n));
        g_signal_connect(dim_buttons[n], "clicked", G_CALLBACK(on_dim), GINT_TO_POINTER(n));
        g_signal_connect(window_handles.brightness_entries[n], "activate", G_CALLBACK(on_entry), GINT_TO_POINTER(n));
    }
    g_signal_connect(brighten_all_button, "clicked", G_CALLBACK(on_brighten_all), nullptr);
    g_signal_connect(dim_all_button, "clicked", G_CALLBACK(on_dim_all), nullptr);
    const int types[3] = {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA};
    for (int i = 0; i < 3; ++i) {
        g_signal_connect(window_handles.transform_buttons[i], "clicked", G_CALLBACK(on_transform),
                         GINT_TO_POINTER(types[i]));
    }
}
