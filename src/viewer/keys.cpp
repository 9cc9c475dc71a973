// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/keys.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>
#include <utility>

#include "viewer/key_help.h"

namespace {

// A key that clicks the main window's button with this label.
struct button_key {
    // In lower case, since handle_key lowers the pressed key before the lookup; an entry for a
    // capital letter would not be found.
    guint keyval;
    // Must equal the button's label to the character, brackets included: find_button compares the
    // whole text, and a relabelled button loses its key.
    const char* label;
};

// The keypad's digits have key values of their own, hence two entries for a digit. These keys are
// looked up before those of view_key, so a key listed here does not reach a view hook.
const button_key button_keys[] = {
    {GDK_KEY_t, "(T)emplate"},
    {GDK_KEY_s, "(S)ubject"},
    {GDK_KEY_a, "(A)ligned T."},
    {GDK_KEY_r, "(R)esult"},
    {GDK_KEY_b, "(B)link T/S"},
    {GDK_KEY_1, "Brighten (1)"}, {GDK_KEY_KP_1, "Brighten (1)"},
    {GDK_KEY_2, "Dim (2)"}, {GDK_KEY_KP_2, "Dim (2)"},
    {GDK_KEY_3, "Brighten (3)"}, {GDK_KEY_KP_3, "Brighten (3)"},
    {GDK_KEY_4, "Dim (4)"}, {GDK_KEY_KP_4, "Dim (4)"},
    {GDK_KEY_5, "Brighten (5)"}, {GDK_KEY_KP_5, "Brighten (5)"},
    {GDK_KEY_6, "Dim (6)"}, {GDK_KEY_KP_6, "Dim (6)"},
    {GDK_KEY_7, "Brighten (7)"}, {GDK_KEY_KP_7, "Brighten (7)"},
    {GDK_KEY_8, "Dim (8)"}, {GDK_KEY_KP_8, "Dim (8)"},
    {GDK_KEY_9, "Brighten (9)"}, {GDK_KEY_KP_9, "Brighten (9)"},
    {GDK_KEY_0, "Dim (0)"}, {GDK_KEY_KP_0, "Dim (0)"},
    {GDK_KEY_n, "Next Subject >"}, {GDK_KEY_space, "Next Subject >"},
    {GDK_KEY_p, "< Prev Subject"}, {GDK_KEY_BackSpace, "< Prev Subject"},
    {GDK_KEY_m, "Next Match >"},
    {GDK_KEY_g, "This image"},
    {GDK_KEY_Escape, "Cancel"},
};

const char* button_label_for(guint keyval) {
    for (const button_key& entry : button_keys) {
        if (entry.keyval == keyval) return entry.label;
    }
    return nullptr;
}

// The first button under widget whose label is label.
GtkWidget* find_button(GtkWidget* widget, const char* label) {
    // A button with another label, or none, is still searched below as a container.
    if (GTK_IS_BUTTON(widget)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text != nullptr && std::strcmp(text, label) == 0) return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    // The list is a fresh one to be freed here, but the widgets in it stay the container's. The
    // search goes depth first and stops at the first match.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
        found = find_button(GTK_WIDGET(item->data), label);
    }
    g_list_free(children);
    return found;
}

// Clicks the button as a click with the mouse would: not when it is
// insensitive. The key is taken whenever the window has the button.
bool click_button(GtkWindow* window, const char* label) {
    GtkWidget* button = find_button(GTK_WIDGET(window), label);
    // Without such a button the key is not taken and goes on to GTK+.
    if (button == nullptr) return false;
    // Sensitivity counts the parents' too. A greyed button still takes its key: Escape with
    // "Cancel" insensitive does nothing, and GTK+ does not see it either.
    if (gtk_widget_is_sensitive(button)) gtk_button_clicked(GTK_BUTTON(button));
    return true;
}

// An empty hook leaves its key untaken; calling an empty std::function would throw.
bool call(const std::function<void()>& hook) {
    if (!hook) return false;
    hook();
    return true;
}

bool pan(const view_key_hooks& hooks, int dx, int dy) {
    if (!hooks.pan) return false;
    hooks.pan(dx, dy);
    return true;
}

// Gets the key already lowered and free of Ctrl and Alt. The result says whether a hook took the
// key. Pan steps are signed: Left is (-PAN_STEP, 0), Down is (0, PAN_STEP).
bool view_key(guint keyval, const view_key_hooks& hooks) {
    switch (keyval) {
        case GDK_KEY_f: return call(hooks.fit);
        case GDK_KEY_c: return call(hooks.mark_at_pointer);
        case GDK_KEY_h: return call(hooks.toggle_marks);
        case GDK_KEY_j: return call(hooks.next_candidate);
        case GDK_KEY_k: return call(hooks.previous_candidate);
        case GDK_KEY_y: return call(hooks.accept_candidate);
        case GDK_KEY_x: return call(hooks.reject_candidate);
        case GDK_KEY_z:
        case GDK_KEY_plus:
        case GDK_KEY_KP_Add: return call(hooks.zoom_in);
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract: return call(hooks.zoom_out);
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return pan(hooks, -PAN_STEP, 0);
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return pan(hooks, PAN_STEP, 0);
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return pan(hooks, 0, -PAN_STEP);
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return pan(hooks, 0, PAN_STEP);
        default: return false;
    }
}

// This runs before the window's own key handling, and TRUE ends the signal there: a Space taken as
// "Next Subject >" does not also press the button that has the focus.
gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer hooks) {
    return handle_key(GTK_WINDOW(window), *event, *static_cast<const view_key_hooks*>(hooks));
}

// GLib calls this when the handler's closure goes, on disconnection or with the window, which ends
// the copy made in connect_keys.
void free_hooks(gpointer hooks, GClosure*) { delete static_cast<view_key_hooks*>(hooks); }

}  // namespace

// Built at the first call and then shared by the dialog and the tooltip. It only describes the
// keys: a new key also needs an entry in button_keys or a case in view_key.
const std::vector<key_description>& key_list() {
    static const std::vector<key_description> list = {
        {"T, S, A, R", "show the Template, Subject, Aligned template, Result"},
        {"B", "blink subject and aligned template"},
        {"1, 2", "brighten, dim the template"},
        {"3, 4", "brighten, dim the subject"},
        {"5, 6", "brighten, dim the aligned template"},
        {"7, 8", "brighten, dim the result"},
        {"9, 0", "brighten, dim all images"},
        {"N or Space", "next subject"},
        {"P or BackSpace", "previous subject"},
        {"M", "next matching template"},
        {"F", "fit the image to the window"},
        {"Z or +", "zoom in"},
        {"-", "zoom out"},
        {"Arrow keys", "pan the image"},
        {"C or Ctrl+click", "mark a suspect at the pointer, or remove the mark there"},
        {"H", "hide or show marks and candidates"},
        {"G", "search this image for candidates (AutoSearch)"},
        {"J, K", "next, previous candidate: centred at 2:1"},
        {"Y", "keep the candidate on show as a suspect"},
        {"X", "reject the candidate on show for this pair"},
        {"Escape", "cancel the batch search"},
        {"F1 or ?", "this list of keys"},
    };
    return list;
}

std::string key_list_text() {
    std::string text;
    for (const key_description& line : key_list()) {
        text += line.keys;
        text += ": ";
        text += line.action;
        text += '\n';
    }
    return text + KEYS_IN_ENTRY_NOTE;
}

bool handle_key(GtkWindow* window, const GdkEventKey& event, const view_key_hooks& hooks) {
    // Typing comes first: a 1 meant for a brightness entry would otherwise brighten the template.
    if (GTK_IS_ENTRY(gtk_window_get_focus(window))) return false;
    // Shift is part of the key (?, +, capitals); Ctrl, Alt and the like make
    // another key, which is GTK+'s. Caps Lock and Num Lock are no modifiers.
    const guint held = event.state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
    // Ctrl+C leaves the Ctrl bit and is passed on; a ? typed with Shift leaves 0 and goes ahead.
    if (held != 0) return false;
    // With Caps Lock on, T arrives as a capital and still finds the entry for t.
    const guint keyval = gdk_keyval_to_lower(event.keyval);
    // A key in the table ends here whether or not the window has its button.
    if (const char* label = button_label_for(keyval)) return click_button(window, label);
    if (keyval == GDK_KEY_F1 || keyval == GDK_KEY_question) {
        show_key_help(window);
        return true;
    }
    return view_key(keyval, hooks);
}

// The hooks are moved to the heap and belong to the signal connection, so the caller need not keep
// its own. What they refer to must last as long as the window.
void connect_keys(GtkWidget* window, view_key_hooks hooks) {
    g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key_press),
                          new view_key_hooks(std::move(hooks)), free_hooks, static_cast<GConnectFlags>(0));
}
