// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's keys in the real window: each key clicks its button, keys
// type into a focused entry, Ctrl and Alt leave keys to GTK+, the view keys
// call their hooks, and F1 opens the key list.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_events.h"
#include "gui/main_window.h"
#include "viewer/display.h"
#include "viewer/display_controls.h"
#include "viewer/key_help.h"
#include "viewer/keys.h"
#include "viewer/slots.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

// Connected to "clicked" with the fixture's vector as its user data. Labels are added in click
// order and repeats are kept, so a key that clicks its button twice leaves two entries and fails a
// comparison with a single label.
void record_click(GtkButton* button, gpointer clicked) {
    static_cast<std::vector<std::string>*>(clicked)->push_back(gtk_button_get_label(button));
}

// Records the label of every button of the window that is clicked.
void record_every_click(GtkWidget* widget, std::vector<std::string>& clicked) {
    // Buttons without a label are passed over: gtk_button_get_label gives null for them, and
    // record_click could not make a std::string of that.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
        g_signal_connect(widget, "clicked", G_CALLBACK(record_click), &clicked);
    }
    // A button is itself a container, so the walk goes on below it too. Only widgets that exist
    // now are reached; a button created later, such as one in a dialog, is not recorded.
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
        record_every_click(GTK_WIDGET(item->data), clicked);
    }
    // The list belongs to the caller and is freed here; the widgets in it still belong to their
    // container.
    g_list_free(children);
}

// The first button with this label, or null when there is none.
GtkWidget* button(tarvelox_app& app, const std::string& label) {
    std::vector<GtkWidget*> found;
    collect_buttons(app.window.main_window, label, found);
    return found.empty() ? nullptr : found.front();
}

std::vector<GtkWindow*> open_dialogs(tarvelox_app& app) { return visible_toplevels_except(app.window.main_window); }

class keys : public real_window_test {
protected:
    // The window has to be started before its buttons can be found. The recorders are connected
    // after the pending events have run, so clicks made during the start are not in the list.
    void SetUp() override {
        start_window(folder.slash(), folder.slash());
        run_pending_events();
        record_every_click(app.window.main_window, clicked);
    }

    // The click handlers hold the address of clicked, so the base class takes its steps while the
    // vector is still there, and the vector is emptied after them.
    void TearDown() override {
        real_window_test::TearDown();
        clicked.clear();
    }

    // A null widget takes the focus away from every widget of the window.
    void focus(GtkWidget* widget) { gtk_window_set_focus(GTK_WINDOW(app.window.main_window), widget); }

    // The key goes to the main window whatever has the focus, so the choice between typing into an
    // entry, clicking a button and calling a hook is part of what is tested.
    void press_key(guint keyval, guint state = 0) {
        send_key(app.window.main_window, keyval, state);
        viewer_settle(app);
    }

    std::vector<std::string> clicked;
};

// X has no fixed modifier for Num Lock; by convention it is Mod2.
constexpr guint NUM_LOCK = GDK_MOD2_MASK;

TEST_F(keys, each_key_clicks_its_button_wherever_the_focus_is) {
    struct case_ {
        guint keyval;
        guint state;
        const char* label;
    };
    // Shift, Caps Lock and Num Lock must not hide a key: T with Shift, T with Caps Lock and t with
    // Num Lock all give "(T)emplate". The keypad digits are sent as they arrive with Num Lock on.
    const case_ cases[] = {
        {GDK_KEY_t, 0, "(T)emplate"},
        {GDK_KEY_T, GDK_SHIFT_MASK, "(T)emplate"},
        {GDK_KEY_T, GDK_LOCK_MASK, "(T)emplate"},
        {GDK_KEY_t, NUM_LOCK, "(T)emplate"},
        {GDK_KEY_s, 0, "(S)ubject"},
        {GDK_KEY_a, 0, "(A)ligned T."},
        {GDK_KEY_r, 0, "(R)esult"},
        {GDK_KEY_b, 0, "(B)link T/S"},
        {GDK_KEY_1, 0, "Brighten (1)"},
        {GDK_KEY_2, 0, "Dim (2)"},
        {GDK_KEY_3, 0, "Brighten (3)"},
        {GDK_KEY_4, 0, "Dim (4)"},
        {GDK_KEY_5, 0, "Brighten (5)"},
        {GDK_KEY_6, 0, "Dim (6)"},
        {GDK_KEY_7, 0, "Brighten (7)"},
        {GDK_KEY_8, 0, "Dim (8)"},
        {GDK_KEY_9, 0, "Brighten (9)"},
        {GDK_KEY_0, 0, "Dim (0)"},
        {GDK_KEY_KP_4, NUM_LOCK, "Dim (4)"},
        {GDK_KEY_KP_9, NUM_LOCK, "Brighten (9)"},
        {GDK_KEY_n, 0, "Next Subject >"},
        {GDK_KEY_N, GDK_SHIFT_MASK, "Next Subject >"},
        {GDK_KEY_space, 0, "Next Subject >"},
        {GDK_KEY_p, 0, "< Prev Subject"},
        {GDK_KEY_BackSpace, 0, "< Prev Subject"},
        {GDK_KEY_m, 0, "Next Match >"},
    };
    // The focus on another button (which Space would click), then on nothing.
    for (GtkWidget* focused : {button(app, "Refresh"), static_cast<GtkWidget*>(nullptr)}) {
        for (const case_& c : cases) {
            focus(focused);
            // Emptied for each key, so that the comparison below sees the clicks of this key
            // alone.
            clicked.clear();
            press_key(c.keyval, c.state);
            // Comparing the whole list asks for exactly one click. If Space also reached the
            // focused button, the list would be "Next Subject >" and "Refresh" and the case would
            // fail.
            EXPECT_EQ(clicked, std::vector<std::string>{c.label}) << gdk_keyval_name(c.keyval) << " state " << c.state;
        }
    }
}

TEST_F(keys, keys_do_what_their_buttons_do) {
    press_key(GDK_KEY_r);
    EXPECT_EQ(app.viewer.current_slot, RESULT_SLOT);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.window.slot_name_label)), "Result");
    press_key(GDK_KEY_s);
    EXPECT_EQ(app.viewer.current_slot, SUBJECT_SLOT);

    press_key(GDK_KEY_3);
    press_key(GDK_KEY_3);
    // Brightening divides the factor by the step. Two presses take the subject from 1.0 to 1 /
    // step / step, which the entry shows with two decimals as 0.83.
    EXPECT_DOUBLE_EQ(app.viewer.slot_brightness_factor[SUBJECT_SLOT], 1.0 / BRIGHTNESS_STEP / BRIGHTNESS_STEP);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(app.window.brightness_entries[SUBJECT_SLOT])), "0.83");
    press_key(GDK_KEY_0);
    // Key 0 multiplies the factor of these three slots by the step. Exactly one step up from 1.0
    // also shows that the two presses of 3 left them alone.
    for (int slot : {TEMPLATE_SLOT, ALIGNED_SLOT, RESULT_SLOT}) {
        EXPECT_DOUBLE_EQ(app.viewer.slot_brightness_factor[slot], BRIGHTNESS_STEP) << slot;
    }

    // Moves off the subject to a slot other than the result, so that an R that got through below
    // would show as a change of slot.
    press_key(GDK_KEY_t);
    EXPECT_EQ(app.viewer.current_slot, TEMPLATE_SLOT);

    // A button that cannot be clicked with the mouse is not clicked by its key.
    gtk_widget_set_sensitive(button(app, "(R)esult"), FALSE);
    clicked.clear();
    press_key(GDK_KEY_r);
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(app.viewer.current_slot, TEMPLATE_SLOT);
}

TEST_F(keys, a_focused_entry_types_every_key_and_nothing_is_clicked) {
    // The entry for the brightness of slot 0 is included because digits matter most there: 1 and 0
    // must be typed and not act as brightness keys.
    GtkWidget* entries[] = {app.window.search_entry, app.window.save_entry, app.window.open_entry,
                            app.window.brightness_entries[0]};
    for (GtkWidget* entry : entries) {
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        focus(entry);
        clicked.clear();
        for (guint keyval : {GDK_KEY_t, GDK_KEY_1, GDK_KEY_space, GDK_KEY_N, GDK_KEY_question, GDK_KEY_F1,
                             GDK_KEY_BackSpace, GDK_KEY_0}) {
            // N and the question mark are sent with Shift held, as a keyboard would send them; the
            // other keys have no modifier.
            press_key(keyval, keyval == GDK_KEY_N || keyval == GDK_KEY_question ? GDK_SHIFT_MASK : 0);
        }
        // "t1 N?", the question mark rubbed out by BackSpace, then "0".
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "t1 N0");
        // The message is only built when the check fails, and then the list has a first element.
        EXPECT_TRUE(clicked.empty()) << clicked.front();
        EXPECT_TRUE(open_dialogs(app).empty());
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(app.window.main_window)), entry);
    }
    // Neither the brightness keys nor the text left standing in the slot's own entry has changed
    // its factor.
    EXPECT_DOUBLE_EQ(app.viewer.slot_brightness_factor[0], 1.0);
}

TEST_F(keys, keys_with_ctrl_or_alt_are_left_to_the_toolkit) {
    struct case_ {
        guint keyval;
        guint state;
    };
    // Each of these keys does something in the viewer without Ctrl or Alt. Shift beside them makes
    // no difference: Ctrl+Shift+T is left alone just as Ctrl+T is.
    const case_ cases[] = {
        {GDK_KEY_t, GDK_CONTROL_MASK},
        {GDK_KEY_T, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {GDK_KEY_1, GDK_CONTROL_MASK},
        {GDK_KEY_n, GDK_MOD1_MASK},
        {GDK_KEY_space, GDK_CONTROL_MASK},
        {GDK_KEY_F1, GDK_CONTROL_MASK},
        {GDK_KEY_question, GDK_MOD1_MASK | GDK_SHIFT_MASK},
    };
    // With no focus, no entry takes the keys as text and no focused button reacts to them.
    focus(nullptr);
    for (const case_& c : cases) {
        press_key(c.keyval, c.state);
        EXPECT_TRUE(clicked.empty()) << gdk_keyval_name(c.keyval) << " state " << c.state;
        EXPECT_TRUE(open_dialogs(app).empty()) << gdk_keyval_name(c.keyval) << " state " << c.state;
    }
}

TEST_F(keys, view_keys_call_their_hooks) {
    std::vector<std::string> calls;
    view_key_hooks hooks;
    hooks.fit = [&] { calls.push_back("fit"); };
    hooks.zoom_in = [&] { calls.push_back("zoom in"); };
    hooks.zoom_out = [&] { calls.push_back("zoom out"); };
    hooks.pan = [&](int dx, int dy) { calls.push_back("pan " + std::to_string(dx) + " " + std::to_string(dy)); };
    hooks.mark_at_pointer = [&] { calls.push_back("mark"); };
    hooks.toggle_marks = [&] { calls.push_back("marks"); };
    // The window's key handling, with the test's hooks in place of the empty ones.
    GtkWidget* window = app.window.main_window;
    // The signal is defined by GtkWidget, and its id holds for the window as well, which is
    // derived from it.
    const guint key_press = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
    int disconnected = 0;
    // Each handler found is disconnected, so the next search finds another or gives 0, which ends
    // the loop. Left connected, the window's own handler would run before the test's, since
    // handlers run in the order they were connected.
    while (gulong id = g_signal_handler_find(window, G_SIGNAL_MATCH_ID, key_press, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_disconnect(window, id);
        ++disconnected;
    }
    // Exactly one: none would mean the window did not listen for keys this way, and more would
    // mean that something besides the key handling was taken off.
    ASSERT_EQ(disconnected, 1);
    connect_keys(window, hooks);

    const std::string step = std::to_string(PAN_STEP);
    struct case_ {
        guint keyval;
        guint state;
        std::string call;
    };
    // The arrows give the signs of the pan: left and up are negative. With a step of 50, Left
    // would be noted as "pan -50 0" and Down as "pan 0 50".
    const case_ cases[] = {
        {GDK_KEY_f, 0, "fit"},
        {GDK_KEY_F, GDK_SHIFT_MASK, "fit"},
        {GDK_KEY_z, 0, "zoom in"},
        {GDK_KEY_plus, GDK_SHIFT_MASK, "zoom in"},
        {GDK_KEY_KP_Add, 0, "zoom in"},
        {GDK_KEY_minus, 0, "zoom out"},
        {GDK_KEY_KP_Subtract, 0, "zoom out"},
        {GDK_KEY_Left, 0, "pan -" + step + " 0"},
        {GDK_KEY_Right, 0, "pan " + step + " 0"},
        {GDK_KEY_Up, 0, "pan 0 -" + step},
        {GDK_KEY_Down, 0, "pan 0 " + step},
        {GDK_KEY_c, 0, "mark"},
        {GDK_KEY_C, GDK_SHIFT_MASK, "mark"},
        {GDK_KEY_h, 0, "marks"},
        {GDK_KEY_H, GDK_SHIFT_MASK, "marks"},
    };
    // The arrows pan rather than move the focus off the focused button.
    GtkWidget* focused = button(app, "(S)ubject");
    focus(focused);
    for (const case_& c : cases) {
        calls.clear();
        press_key(c.keyval, c.state);
        EXPECT_EQ(calls, std::vector<std::string>{c.call}) << gdk_keyval_name(c.keyval);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), focused) << gdk_keyval_name(c.keyval);
    }
    EXPECT_TRUE(clicked.empty());

    // Three ways in which a view key does not reach its hook: with Ctrl, with Alt, and while an
    // entry has the focus, where z is text.
    calls.clear();
    press_key(GDK_KEY_f, GDK_CONTROL_MASK);
    press_key(GDK_KEY_Left, GDK_MOD1_MASK);
    focus(app.window.save_entry);
    press_key(GDK_KEY_z);
    EXPECT_TRUE(calls.empty());
}

// In the window as it starts, the view keys move the view: zoom in and out
// about the middle, pan, and back to the whole frame.
TEST_F(keys, the_windows_view_keys_zoom_pan_and_fit) {
    // Large enough not to fit the area at 1:1; the check that the fitted zoom is below 1.0 makes
    // sure of it.
    auto image = image_create(2048, 2048, 1000);
    app.viewer.slot_image[SUBJECT_SLOT] = std::move(image);
    gui_imagedisplay(app, SUBJECT_SLOT);
    click("(S)ubject");
    run_pending_events();
    const view_geometry fitted = view_now(app);
    ASSERT_LT(fitted.zoom, 1.0);
    press_key(GDK_KEY_plus);
    EXPECT_GT(view_now(app).zoom, fitted.zoom);
    press_key(GDK_KEY_KP_Add);  // 1:1 or more: larger than the area, room to pan
    const view_geometry zoomed = view_now(app);
    ASSERT_GE(zoomed.zoom, 1.0);
    press_key(GDK_KEY_Right);
    EXPECT_GT(view_now(app).left, zoomed.left);
    press_key(GDK_KEY_Down);
    EXPECT_GT(view_now(app).top, zoomed.top);
    press_key(GDK_KEY_minus);
    EXPECT_LT(view_now(app).zoom, zoomed.zoom);
    // Zooms in first, so that F has a view to undo. Zoom and both offsets must then equal the
    // fitted view exactly, with nothing left of the earlier pans.
    press_key(GDK_KEY_z);
    press_key(GDK_KEY_f);
    EXPECT_EQ(view_now(app).zoom, fitted.zoom);
    EXPECT_EQ(view_now(app).left, fitted.left);
    EXPECT_EQ(view_now(app).top, fitted.top);
}

TEST_F(keys, view_keys_without_hooks_are_left_to_the_toolkit) {
    // Not taken, GTK+ gets them: the arrows then move the focus, as before.
    GdkEventKey event = {};
    // The handler is called directly, without the window. The rest of the event is zero, so no
    // modifier is set.
    event.type = GDK_KEY_PRESS;
    for (guint keyval : {GDK_KEY_f, GDK_KEY_z, GDK_KEY_plus, GDK_KEY_minus, GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_Up,
                         GDK_KEY_Down, GDK_KEY_c, GDK_KEY_h}) {
        event.keyval = keyval;
        // FALSE is what lets GTK+ go on with the event. The hooks are default ones with nothing
        // assigned to them.
        EXPECT_FALSE(handle_key(GTK_WINDOW(app.window.main_window), event, view_key_hooks{}))
            << gdk_keyval_name(keyval);
    }
}

// The labels under widget, depth first.
void collect_label_texts(GtkWidget* widget, std::vector<std::string>& texts) {
    // Each text is copied, as the string belongs to the label. The labels inside buttons are
    // collected too, so the result holds more than the key list.
    if (GTK_IS_LABEL(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) collect_label_texts(GTK_WIDGET(item->data), texts);
    g_list_free(children);
}

// Compares whole texts: "F1" is not found in a label that reads "F1 or ?".
bool contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& each : texts) {
        if (each == text) return true;
    }
    return false;
}

TEST_F(keys, f1_and_question_mark_open_the_key_list_which_escape_and_close_shut) {
    struct case_ {
        guint keyval;
        guint state;
        bool close_with_escape;
    };
    // One round for each key and each way to close. The second round also shows that the list
    // opens again after it has been shut.
    for (const case_& c : {case_{GDK_KEY_F1, 0, true}, case_{GDK_KEY_question, GDK_SHIFT_MASK, false}}) {
        press_key(c.keyval, c.state);
        std::vector<GtkWindow*> dialogs = open_dialogs(app);
        ASSERT_EQ(dialogs.size(), 1u) << gdk_keyval_name(c.keyval);
        GtkWindow* dialog = dialogs.front();
        EXPECT_STREQ(gtk_window_get_title(dialog), KEY_HELP_TITLE);
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(app.window.main_window));
        std::vector<std::string> texts;
        collect_label_texts(GTK_WIDGET(dialog), texts);
        for (const key_description& line : key_list()) {
            EXPECT_TRUE(contains(texts, line.keys)) << line.keys;
            EXPECT_TRUE(contains(texts, line.action)) << line.action;
        }

        // The dialog holds the keyboard: F1 again opens no second list.
        press_key(GDK_KEY_F1);
        EXPECT_EQ(open_dialogs(app).size(), 1u);

        if (c.close_with_escape) {
            // Sent to the dialog, not to the main window as press_key does.
            send_key(GTK_WIDGET(dialog), GDK_KEY_Escape);
        } else {
            std::vector<GtkWidget*> close;
            collect_buttons(GTK_WIDGET(dialog), "Close", close);
            ASSERT_EQ(close.size(), 1u);
            gtk_button_clicked(GTK_BUTTON(close.front()));
        }
        run_pending_events();
        EXPECT_TRUE(open_dialogs(app).empty()) << gdk_keyval_name(c.keyval);
    }
    // The click on "Close" is not in the list: that button was created after the recorders were
    // connected.
    EXPECT_TRUE(clicked.empty());
}

TEST_F(keys, the_keys_button_opens_the_list_and_shows_it_as_its_tooltip) {
    GtkWidget* keys_button = button(app, KEY_HELP_BUTTON_LABEL);
    ASSERT_NE(keys_button, nullptr);
    gchar* tooltip = gtk_widget_get_tooltip_text(keys_button);
    ASSERT_NE(tooltip, nullptr);
    // Copied before the string, which belongs to the caller, is freed.
    const std::string text = tooltip;
    g_free(tooltip);
    for (const key_description& line : key_list()) {
        // The tooltip must hold each line as the keys, a colon, a space and the action, in one
        // piece.
        EXPECT_NE(text.find(std::string(line.keys) + ": " + line.action), std::string::npos) << line.keys;
    }
    gtk_button_clicked(GTK_BUTTON(keys_button));
    std::vector<GtkWindow*> dialogs = open_dialogs(app);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_STREQ(gtk_window_get_title(dialogs.front()), KEY_HELP_TITLE);
}

}  // namespace
