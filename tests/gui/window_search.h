// SPDX-License-Identifier: GPL-3.0-or-later
// Finding widgets of the real window in GUI tests.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// Every button under widget whose label is text.
// GTK+ initialised on the display. A display server busy with many test
// programs at once may turn a connection away now and then: a few tries
// before giving up.
inline bool display_opened() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) g_usleep(200000);
        if (gtk_init_check(nullptr, nullptr)) return true;
    }
    return false;
}

inline void collect_buttons(GtkWidget* widget, const std::string& text, std::vector<GtkWidget*>& found) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr &&
        text == gtk_button_get_label(GTK_BUTTON(widget))) {
        found.push_back(widget);
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
        collect_buttons(GTK_WIDGET(item->data), text, found);
    }
    g_list_free(children);
}

// The first label found under widget, depth first.
inline GtkLabel* first_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkLabel* found = nullptr;
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
        found = first_label(GTK_WIDGET(item->data));
    }
    g_list_free(children);
    return found;
}

// The visible top-level windows other than except.
inline std::vector<GtkWindow*> visible_toplevels_except(GtkWidget* except) {
    std::vector<GtkWindow*> windows;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (GTK_WIDGET(window) != except && GTK_WIDGET_VISIBLE(GTK_WIDGET(window))) windows.push_back(window);
    }
    g_list_free(all);
    return windows;
}

inline void run_pending_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// The question gui_confirm shows over the window except, or null.
inline GtkWindow* question_dialog_except(GtkWidget* except) {
    for (GtkWindow* window : visible_toplevels_except(except)) {
        const gchar* title = gtk_window_get_title(window);
        if (title != nullptr && std::string(title) == "Tarvelox Comfirm") return window;
    }
    return nullptr;
}

// The text a dialog asks or says (its first label) on one line: the dialog
// wraps its lines, which the words do not depend on.
inline std::string dialog_text_of(GtkWindow* window) {
    GtkLabel* label = first_label(GTK_WIDGET(window));
    std::string text;
    for (const char* c = label == nullptr ? "" : gtk_label_get_text(label); *c != '\0'; ++c) {
        const char put = *c == '\n' ? ' ' : *c;
        if (put == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += put;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Moves the display's pointer to the pixel (x, y) of widget's window (a
// negative place lies outside it) and lets the events it makes be handled.
// False when the display did not put it there.
inline bool pointer_warped_to(GtkWidget* widget, int x, int y) {
    gint origin_x = 0, origin_y = 0;
    gdk_window_get_origin(widget->window, &origin_x, &origin_y);
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), origin_x + x, origin_y + y);
    gdk_flush();
    run_pending_events();
    gint now_x = -1, now_y = -1;
    gdk_window_get_pointer(widget->window, &now_x, &now_y, nullptr);
    return now_x == x && now_y == y;
}

// Destroys every top-level window, so that the next test in the same process
// starts from none. The toolkit's own pop-up windows stay: destroying them
// under their owners breaks those owners. Each window is held while the
// others go, as destroying one can destroy another.
inline void destroy_all_toplevels() {
    std::vector<GtkWidget*> windows;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) {
            windows.push_back(GTK_WIDGET(g_object_ref(item->data)));
        }
    }
    g_list_free(all);
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    for (GtkWidget* window : windows) g_object_unref(window);
    run_pending_events();
}
