// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's keys: which key does what in the main window. Most keys click
// the button whose label names them, so that the button's own checks (busy,
// blinking) apply; the view keys call hooks of the image view; F1 and ? open
// the list of keys.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// How far one arrow key pans the view, in screen pixels.
constexpr int PAN_STEP = 64;

// What the view keys do: F fits, Z or + zooms in, - zooms out, the arrows
// pan by (dx, dy), right and down positive; C marks a suspect at the
// pointer; H hides or shows the marks and candidates; J and K step to the
// next and previous candidate, Y accepts the one on show as a suspect and X
// rejects it. A key whose hook is empty is left to GTK+ (the arrows then
// move the focus, as they do without this table).
struct view_key_hooks {
    std::function<void()> fit;
    std::function<void()> zoom_in;
    std::function<void()> zoom_out;
    std::function<void(int dx, int dy)> pan;
    std::function<void()> mark_at_pointer;
    std::function<void()> toggle_marks;
    std::function<void()> next_candidate;
    std::function<void()> previous_candidate;
    std::function<void()> accept_candidate;
    std::function<void()> reject_candidate;
};

// One line of the key list: the keys, and what they do.
struct key_description {
    const char* keys;
    const char* action;
};

// The key list shown by the help dialog and the "Keys (F1)" tooltip.
const std::vector<key_description>& key_list();

// Said under the key list: keys do not act while a text entry has the focus.
constexpr const char* KEYS_IN_ENTRY_NOTE = "While a text entry has the focus, keys type into it.";

// The key list as text, one "keys: action" line each, and the note.
std::string key_list_text();

// The key-press handler's work: acts on the key and returns true when the
// table has it, and returns false, doing nothing, when the focus is in a text
// entry (which types it), when a modifier other than Shift is held, or when
// the key is not in the table.
bool handle_key(GtkWindow* window, const GdkEventKey& event, const view_key_hooks& hooks);

// Connects window's "key-press-event" to handle_key with these hooks, which
// the connection keeps until it is disconnected or the window goes.
void connect_keys(GtkWidget* window, view_key_hooks hooks);
