// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/app.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "support/temp_folder.h"
#include "window_search.h"

namespace {

// Runs the main window as a user would see it and checks it from outside, by reading titles, texts
// and allocations out of the GTK widget tree. Tests that need the window prepare the temporary
// folder, make it the working folder and only then call start_up, because the configuration is
// looked up there at that moment. A dialog is recognised as a visible toplevel other than the main
// window. The layout test gathers the controls once, then uses the geometry helpers to measure the
// same widgets at two window sizes.
std::vector<GtkWindow*> other_toplevels(tarvelox_app& app) { return visible_toplevels_except(app.window.main_window); }

class main_window_start : public testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body but still run TearDown, so TearDown
    // must cope with a window that was never built.
    void SetUp() override {
        ASSERT_TRUE(display_opened()) << "no X display";
        install_error_dialog();
        config_reset();
    }
    // Runs before the fixture's members are destroyed, so the widgets go while the app their
    // handlers may point to still exists. The configuration is global state, hence the reset here
    // as well as in SetUp: neither test order nor a leftover value may matter.
    void TearDown() override {
        destroy_all_toplevels();
        config_reset();
    }

    tarvelox_app app;
    temp_folder folder;
};

TEST_F(main_window_start, without_configuration_shows_one_error_dialog_over_a_working_window) {
    // The folder is still empty, so tarvelox.config cannot be found; that is where the "No such
    // file or directory" part of the dialog text below comes from.
    working_folder here(folder.path());
    start_up(app);
    run_pending_events();

    ASSERT_NE(app.window.main_window, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(app.window.main_window));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app.window.main_window)), "TARVELOX - Version 0.6.0");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.window.slot_name_label)), "Template");
    for (GtkWidget* entry : app.window.brightness_entries) {
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "1.00");
    }
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.window.transform_buttons[0])));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.window.transform_buttons[1])));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.window.template_batch_label)), "Using: (--/0)");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.window.subject_batch_label)), "Using: (--/0)");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(app.window.pixel_value_label)), "Pixel value: --  (--,--)");
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(app.window.open_entry)), 250);
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(app.window.search_entry)), 16);
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(app.window.brightness_entries[0])), 5);

    std::vector<GtkWindow*> dialogs = other_toplevels(app);
    // ASSERT rather than EXPECT, because the lines below index dialogs[0], which an empty vector
    // does not have.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_STREQ(gtk_window_get_title(dialogs[0]), "Tarvelox Error");
    EXPECT_TRUE(gtk_window_get_modal(dialogs[0]));
    GtkLabel* label = first_label(GTK_WIDGET(dialogs[0]));
    ASSERT_NE(label, nullptr);
    // The comparison is exact, so it pins the wrapping too: line breaks replace blanks in the long
    // message, and two newlines close it.
    EXPECT_STREQ(gtk_label_get_text(label),
                 "ERROR:\nconfigure: Cannot read configuration\nfile. Fatal Error.\n  (tarvelox.config:\nNo such file or\n"
                 "directory)\n\n");

    // The quit handler runs twice when the window manager closes the window.
    gui_quit(nullptr, nullptr, &app);
    gui_quit(nullptr, nullptr, &app);
}

TEST_F(main_window_start, with_canonical_configuration_raises_no_dialog) {
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
    working_folder here(folder.path());
    start_up(app);
    run_pending_events();
    EXPECT_TRUE(other_toplevels(app).empty());
    // Shows that the file was really read: an absent dialog alone would not prove that its folder
    // reached the global setting.
    EXPECT_EQ(FITS_PATH, folder.slash());
}

TEST_F(main_window_start, every_control_is_built) {
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
    working_folder here(folder.path());
    start_up(app);
    struct expected_button {
        const char* text;
        // An exact number, not a minimum: "Add folder..." must be found twice, and a third button
        // with that text would fail as well.
        std::size_t count;
    };
    const expected_button buttons[] = {
        {"(T)emplate", 1},   {"(S)ubject", 1},      {"(A)ligned T.", 1}, {"(R)esult", 1},       {"(B)link T/S", 1},
        {"Add folder...", 2}, {"Clear all", 2},      {"Next Match >", 1}, {"Next Subject >", 1}, {"< Prev Subject", 1},
        {"Summary...", 1},   {"Refresh", 1},        {"Search for...", 1}, {"Goto number...", 1}, {"This image", 1},
        {"Batch", 1},        {"Save to JPEG", 1},   {"Save to FITS", 1}, {"Open", 1},           {"Browse...", 1},
        {"Brighten (1)", 1}, {"Dim (8)", 1},        {"Brighten (9)", 1}, {"Dim (0)", 1},        {"Linear", 1},
        {"Log", 1},          {"Gamma", 1},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each button text that is
    // missing or duplicated.
    for (const expected_button& button : buttons) {
        std::vector<GtkWidget*> found;
        collect_buttons(app.window.main_window, button.text, found);
        EXPECT_EQ(found.size(), button.count) << button.text;
    }
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(app.window.image_view));
    // GTK returns a target list only for a widget registered as a drop destination, so null would
    // mean that files cannot be dropped on the image.
    EXPECT_TRUE(gtk_drag_dest_get_target_list(app.window.image_view) != nullptr);
}

TEST_F(main_window_start, confirm_runs_its_action_only_on_ok) {
    // The lambda below captures nothing, so it can serve as a plain C callback; statics are the
    // locals it can still reach. They outlive the test, which is why calls is set back to 0 before
    // use.
    static int calls = 0;
    static GtkWidget* seen = nullptr;
    static gpointer seen_data = nullptr;
    calls = 0;
    auto on_ok = [](GtkWidget* dialog, gpointer data) {
        ++calls;
        seen = dialog;
        seen_data = data;
        EXPECT_TRUE(GTK_IS_WINDOW(dialog));  // still alive while the action runs
    };
    // Cancel has to come first: calls is then still 0, and the single OK that follows brings it to
    // 1. In the other order the check for 0 could not hold.
    for (const char* answer : {"Cancel", "OK"}) {
        // Returns with the dialog still open, which is what lets the test find the dialog and
        // press its button itself.
        gui_confirm("Import the folder?", on_ok, &app);
        std::vector<GtkWindow*> dialogs = other_toplevels(app);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_STREQ(gtk_window_get_title(dialogs[0]), "Tarvelox Comfirm");
        // The question is wrapped as well: "Import the folder?" arrives as "Import the" and
        // "folder?" on separate lines.
        EXPECT_STREQ(gtk_label_get_text(first_label(GTK_DIALOG(dialogs[0])->vbox)), "QUERY:\nImport the\nfolder?\n");
        std::vector<GtkWidget*> found;
        collect_buttons(GTK_WIDGET(dialogs[0]), answer, found);
        ASSERT_EQ(found.size(), 1u);
        gtk_button_clicked(GTK_BUTTON(found[0]));
        run_pending_events();
        EXPECT_TRUE(other_toplevels(app).empty()) << answer;
        if (std::string(answer) == "Cancel") {
            EXPECT_EQ(calls, 0);
        } else {
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(seen, GTK_WIDGET(dialogs[0]));
            EXPECT_EQ(seen_data, &app);  // the data handed to gui_confirm
        }
    }
}

// Every control of the window: buttons (check and radio buttons too),
// entries, combo boxes and labels, in the order they are packed.
void collect_controls(GtkWidget* widget, std::vector<GtkWidget*>& found) {
    // A button's own label, and a combo box's parts, are that control.
    if (GTK_IS_BUTTON(widget) || GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget) || GTK_IS_LABEL(widget)) {
        found.push_back(widget);
        return;
    }
    // A widget that is neither a listed control nor a container, such as a plain drawing area, is
    // left out.
    if (!GTK_IS_CONTAINER(widget)) return;
    // The list belongs to the caller and is freed below, while the widgets stay the container's.
    // Internal children are not in it, so a scrolled window's own scroll bars are not collected.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) collect_controls(GTK_WIDGET(item->data), found);
    g_list_free(children);
}

// Names a control in failure messages. A button without label text falls through to its type name,
// as an entry does, giving "GtkEntry".
std::string name_of(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
        return gtk_button_get_label(GTK_BUTTON(widget));
    }
    if (GTK_IS_LABEL(widget)) return std::string("label \"") + gtk_label_get_text(GTK_LABEL(widget)) + "\"";
    return G_OBJECT_TYPE_NAME(widget);
}

// The nearest viewport above widget: a scrolled column holds it.
GtkWidget* viewport_above(GtkWidget* widget) {
    // Starts at the parent, so a viewport is not its own answer; null means that the widget does
    // not scroll.
    for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr; up = gtk_widget_get_parent(up)) {
        if (GTK_IS_VIEWPORT(up)) return up;
    }
    return nullptr;
}

// Whether widget's allocation lies inside that of within, both as placed on screen.
bool lies_inside(GtkWidget* widget, GtkWidget* within) {
    gint x = 0, y = 0;
    // Translates the widget's top left corner into within's coordinates. It fails if the two are
    // not realized or share no ancestor, and that counts as not inside.
    if (!gtk_widget_translate_coordinates(widget, within, 0, 0, &x, &y)) return false;
    // Touching the edge is allowed: in a width of 100, a control at x = 80 fits when 20 wide (80 +
    // 20 = 100) but not when 21 wide.
    return x >= 0 && y >= 0 && x + widget->allocation.width <= within->allocation.width &&
           y + widget->allocation.height <= within->allocation.height;
}

// Resizes the window and lets the display's answer arrive and be handled.
void resize_to(GtkWidget* window, int width, int height) {
    gtk_window_resize(GTK_WINDOW(window), width, height);
    // The resize is only a request that the window manager answers later. The loop ends as soon as
    // both sides match and sleeps at most 400 times 5 ms, 2 seconds in all.
    for (int i = 0; i < 400 && (window->allocation.width != width || window->allocation.height != height); ++i) {
        gdk_flush();
        run_pending_events();
        g_usleep(5000);
    }
    run_pending_events();
    // An ASSERT in a helper leaves only the helper, so after a failed resize the calling test
    // still goes on, at the wrong size.
    ASSERT_EQ(window->allocation.width, width);
    ASSERT_EQ(window->allocation.height, height);
}

TEST_F(main_window_start, fits_a_laptop_screen_with_every_control_reachable) {
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
    working_folder here(folder.path());
    start_up(app);
    GtkWidget* window = app.window.main_window;
    // Long names under the image do not widen the window.
    const std::string folders(40, 'f');
    const std::string file = "Filename: " + folders + "/" + folders + "/" + folders + "/" + folders + "/frame.fits";
    gtk_label_set_text(GTK_LABEL(app.window.filename_label), file.c_str());
    gtk_label_set_text(GTK_LABEL(app.window.object_name_label), ("Object name: " + std::string(255, 'N')).c_str());
    GtkRequisition minimum;
    // Must follow the label changes, since the long texts are part of what the window asks for
    // here.
    gtk_widget_size_request(window, &minimum);
    EXPECT_LE(minimum.width, 1366);
    EXPECT_LE(minimum.height, 740);  // 768 less a panel

    std::vector<GtkWidget*> controls;
    collect_controls(window, controls);
    // Guards the loops below, which would pass without checking anything if the search had found
    // no controls.
    ASSERT_GT(controls.size(), 60u);
    std::vector<GtkWidget*> scrollers;
    for (GtkWidget* control : controls) {
        GtkWidget* viewport = viewport_above(control);
        GtkWidget* scroller = viewport != nullptr ? gtk_widget_get_parent(viewport) : nullptr;
        // Many controls share one column, so each scroller is kept once and the size of the list
        // is the number of columns.
        if (scroller != nullptr && std::find(scrollers.begin(), scrollers.end(), scroller) == scrollers.end()) {
            scrollers.push_back(scroller);
        }
    }
    ASSERT_EQ(scrollers.size(), 2u);  // the batch column and the display-control column

    // On a tall screen the columns look as they did before they could
    // scroll: no scroll bar, no room kept for one.
    resize_to(window, 1440, 1080);
    for (GtkWidget* scroller : scrollers) {
        EXPECT_FALSE(gtk_widget_get_visible(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroller))));
        GtkRequisition column;
        // Two steps down: the scroller's child is the viewport, and the viewport's child is the
        // column whose requested width is compared.
        gtk_widget_get_child_requisition(gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(scroller)))), &column);
        EXPECT_EQ(scroller->allocation.width, column.width);
    }

    // The window at the laptop's work area: nothing is squeezed below what it
    // asks for, and each control is on screen or in a column that scrolls to it.
    resize_to(window, 1366, 740);
    for (GtkWidget* control : controls) {
        SCOPED_TRACE(name_of(control));
        EXPECT_TRUE(gtk_widget_get_mapped(control));
        GtkRequisition asked;
        // Reads the size already negotiated, including a size set explicitly on the widget,
        // without starting a new request.
        gtk_widget_get_child_requisition(control, &asked);
        EXPECT_GE(control->allocation.width, asked.width);
        EXPECT_GE(control->allocation.height, asked.height);
        GtkWidget* viewport = viewport_above(control);
        if (viewport == nullptr) {
            EXPECT_TRUE(lies_inside(control, window));
            continue;
        }
        // In the column the viewport scrolls over, which is as wide as the
        // viewport (no side scrolling), and the viewport is on screen.
        GtkWidget* column = gtk_bin_get_child(GTK_BIN(viewport));
        // Measured against the column and not the viewport, because a control further down is
        // outside the viewport until the user scrolls to it.
        EXPECT_TRUE(lies_inside(control, column));
        EXPECT_LE(column->allocation.width, viewport->allocation.width);
        EXPECT_TRUE(lies_inside(gtk_widget_get_parent(viewport), window));
    }
    // The image area keeps most of the room.
    EXPECT_GT(app.window.image_view->allocation.width, 1366 / 2);
    // Integer halves and a strict comparison: the image must be at least 684 wide and 371 high in
    // the 1366 by 740 window.
    EXPECT_GT(app.window.image_view->allocation.height, 740 / 2);
}

}  // namespace
