// SPDX-License-Identifier: GPL-3.0-or-later
// Key presses as the keyboard sends them, for GUI tests of the real window.
#pragma once

#include <gtk/gtk.h>

// A key press with keyval (and modifier state) on widget's window, with the
// hardware keycode and group the keymap gives it, handled at once.
inline void send_key(GtkWidget* widget, guint keyval, guint state = 0) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(widget->window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* codes = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &codes, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
        event->key.group = static_cast<guint8>(codes[0].group);
    }
    g_free(codes);
    gtk_main_do_event(event);
    gdk_event_free(event);
}
