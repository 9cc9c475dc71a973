// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main_window.h"

#include <cstdio>

#include "gui/add_folder_gui.h"
#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "batch/batch_state.h"
#include "gui/batch_summary_gui.h"
#include "gui/drop_gui.h"
#include "gui/open_file_gui.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/dialogs.h"
#include "viewer/batch_search.h"
#include "viewer/blink_rate.h"
#include "viewer/candidate_panel.h"
#include "viewer/candidate_steps.h"
#include "viewer/display.h"
#include "viewer/display_controls.h"
#include "viewer/key_help.h"
#include "viewer/keys.h"
#include "viewer/saving.h"
#include "viewer/slots.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"
#include "viewer/window_search.h"
#include "viewer/zoom_text.h"

namespace {

// Buffers the labels are shown from, with the capacities the window gives them.
char filename_text[1036] = "Filename:";
char object_name_text[256] = "Object name:";
char pixel_value_text[64] = "Pixel value: --  (--,--)";

// A GTK+ label centres its text by default; alignment 0, 0 moves it to the top left. The label
// stays hidden until pack_start or pack_end shows it.
GtkWidget* left_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
    return label;
}

// Packs and shows in one step. A row or column is shown when it is packed into its parent; a
// widget added with gtk_container_add needs its own show call.
void pack_start(GtkWidget* box, GtkWidget* child, gboolean expand, gboolean fill, guint padding) {
    gtk_box_pack_start(GTK_BOX(box), child, expand, fill, padding);
    gtk_widget_show(child);
}

// The first child packed from the end lies outermost and later ones further in, so calls run from
// bottom to top or from right to left.
void pack_end(GtkWidget* box, GtkWidget* child, gboolean expand, gboolean fill, guint padding) {
    gtk_box_pack_end(GTK_BOX(box), child, expand, fill, padding);
    gtk_widget_show(child);
}

GtkWidget* pack_button(GtkWidget* box, const char* text, guint padding = 0) {
    GtkWidget* button = gtk_button_new_with_label(text);
    pack_start(box, button, FALSE, FALSE, padding);
    return button;
}

// The limit counts characters, not bytes: UTF-8 text in the entry can take more bytes than
// max_length.
GtkWidget* entry_with_limit(int max_length) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), max_length);
    return entry;
}

GtkWidget* build_slot_row(tarvelox_app& app) {
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    g_signal_connect(pack_button(row, "(T)emplate"), "clicked", G_CALLBACK(show_template), &app);
    g_signal_connect(pack_button(row, "(S)ubject"), "clicked", G_CALLBACK(show_subject), &app);
    g_signal_connect(pack_button(row, "(A)ligned T."), "clicked", G_CALLBACK(show_aligned_template), &app);
    g_signal_connect(pack_button(row, "(R)esult"), "clicked", G_CALLBACK(show_result), &app);
    // The blink button with its pace beside it.
    GtkWidget* blink = gtk_hbox_new(FALSE, 0);
    g_signal_connect(pack_button(blink, "(B)link T/S"), "clicked", G_CALLBACK(blink_start), &app);
    pack_start(blink, blink_rate_chooser_new(app), FALSE, FALSE, 2);
    pack_start(row, blink, FALSE, FALSE, 10);
    pack_start(row, key_help_button(), FALSE, FALSE, 10);
    blink_timer_start(app, BLINK_DEFAULT_INTERVAL_MS);
    app.window.slot_name_label = left_label("Template");
    pack_end(row, app.window.slot_name_label, FALSE, FALSE, 0);
    return row;
}

void pack_separator(GtkWidget* column, guint padding) { pack_start(column, gtk_hseparator_new(), FALSE, TRUE, padding); }

GtkWidget* build_batch_column(tarvelox_app& app) {
    GtkWidget* column = gtk_vbox_new(FALSE, 0);
    pack_separator(column, 5);
    pack_start(column, left_label("Batch Control"), FALSE, FALSE, 0);
    pack_separator(column, 5);
    pack_start(column, left_label("Templates"), FALSE, FALSE, 0);
    g_signal_connect(pack_button(column, "Add folder..."), "clicked", G_CALLBACK(gui_add_templates_dialog), &app);
    g_signal_connect(pack_button(column, "Clear all"), "clicked", G_CALLBACK(gui_batch_clear_templates), &app);
    app.window.template_batch_label = left_label("");
    pack_start(column, app.window.template_batch_label, FALSE, FALSE, 0);
    g_signal_connect(pack_button(column, "Next Match >"), "clicked", G_CALLBACK(gui_batch_next_match), &app);
    pack_separator(column, 15);
    pack_start(column, left_label("Subjects"), FALSE, FALSE, 0);
    g_signal_connect(pack_button(column, "Add folder..."), "clicked", G_CALLBACK(gui_add_subjects_dialog), &app);
    g_signal_connect(pack_button(column, "Clear all"), "clicked", G_CALLBACK(gui_batch_clear_subjects), &app);
    app.window.subject_batch_label = left_label("");
    pack_start(column, app.window.subject_batch_label, FALSE, FALSE, 0);
    pack_separator(column, 15);
    g_signal_connect(pack_button(column, "Next Subject >"), "clicked", G_CALLBACK(gui_batch_next_subject), &app);
    g_signal_connect(pack_button(column, "< Prev Subject"), "clicked", G_CALLBACK(gui_batch_prev_subject), &app);
    g_signal_connect(pack_button(column, "Summary..."), "clicked", G_CALLBACK(gui_batch_summary), &app);
    g_signal_connect(pack_button(column, "Refresh"), "clicked", G_CALLBACK(gui_batch_refresh), &app);
    pack_separator(column, 15);
    g_signal_connect(pack_button(column, "Search for..."), "clicked", G_CALLBACK(gui_batch_search), &app);
    app.window.search_entry = entry_with_limit(16);
    pack_start(column, app.window.search_entry, FALSE, FALSE, 0);
    // Enter in the entry searches, as the button above it does.
    g_signal_connect(app.window.search_entry, "activate", G_CALLBACK(gui_batch_search), &app);
    g_signal_connect(pack_button(column, "Goto number..."), "clicked", G_CALLBACK(gui_batch_goto), &app);
    pack_separator(column, 25);
    pack_start(column, left_label("AutoSearch"), FALSE, FALSE, 0);
    pack_separator(column, 5);
    g_signal_connect(pack_button(column, "This image"), "clicked", G_CALLBACK(search_this_image_clicked), &app);
    g_signal_connect(pack_button(column, "Batch"), "clicked", G_CALLBACK(autosearch_clicked), &app);
    batch_search_pack(app, column);
    return column;
}

// The last number of an entry reaches the "drag_data_received" handler as its info argument: 1 for
// the two plain text targets, 2 for a list of URIs. The casts are needed because GtkTargetEntry
// holds a non-const string.
const GtkTargetEntry drop_targets[] = {
    {const_cast<gchar*>("STRING"), 0, 1},
    {const_cast<gchar*>("text/plain"), 0, 1},
    {const_cast<gchar*>("text/uri-list"), 0, 2},
};

GtkWidget* build_view_column(tarvelox_app& app) {
    GtkWidget* column = gtk_vbox_new(FALSE, 0);
    app.window.image_scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(app.window.image_scroller), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    pack_start(column, app.window.image_scroller, TRUE, TRUE, 5);
    candidate_panel_pack(app, column);
    // The image area draws only the visible part of the frame; the layout
    // scrolls over the zoomed picture's full extent.
    app.window.image_view = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(app.window.image_scroller), app.window.image_view);
    view_attach(app, app.window.image_view);
    gtk_widget_show(app.window.image_view);
    gtk_drag_dest_set(app.window.image_view, static_cast<GtkDestDefaults>(7), drop_targets, 3,
                      static_cast<GdkDragAction>(14));
    g_signal_connect(app.window.image_view, "drag_motion", G_CALLBACK(image_drag_motion), &app);
    g_signal_connect(app.window.image_view, "drag_data_received", G_CALLBACK(gui_drag_data_received), &app);

    GtkWidget* save_row = gtk_hbox_new(FALSE, 0);
    pack_start(save_row, left_label("Save image to file:"), FALSE, FALSE, 0);
    app.window.save_entry = entry_with_limit(250);
    pack_start(save_row, app.window.save_entry, FALSE, FALSE, 5);
    g_signal_connect(pack_button(save_row, "Save to JPEG"), "clicked", G_CALLBACK(save_jpeg_clicked), &app);
    g_signal_connect(pack_button(save_row, "Save to FITS"), "clicked", G_CALLBACK(save_fits_clicked), &app);
    g_signal_connect(pack_button(save_row, "Save as shown"), "clicked", G_CALLBACK(save_jpeg_as_shown_clicked), &app);
    pack_end(column, save_row, FALSE, FALSE, 5);

    GtkWidget* open_row = gtk_hbox_new(FALSE, 0);
    pack_start(open_row, left_label("Replace with new file:"), FALSE, FALSE, 0);
    app.window.open_entry = entry_with_limit(250);
    g_signal_connect(app.window.open_entry, "activate", G_CALLBACK(gui_open_file), &app);
    pack_start(open_row, app.window.open_entry, FALSE, FALSE, 5);
    g_signal_connect(pack_button(open_row, "Open"), "clicked", G_CALLBACK(gui_open_file), &app);
    g_signal_connect(pack_button(open_row, "Browse...", 10), "clicked", G_CALLBACK(gui_browse), &app);
    pack_end(column, open_row, FALSE, FALSE, 5);

    // The readout, and at the row's end the view's zoom.
    GtkWidget* readout_row = gtk_hbox_new(FALSE, 0);
    app.window.pixel_value_label = left_label(pixel_value_text);
    pack_start(readout_row, app.window.pixel_value_label, FALSE, FALSE, 0);
    app.window.zoom_label = left_label(zoom_text(app.display.view.zoom, app.display.view.fitted).c_str());
    pack_end(readout_row, app.window.zoom_label, FALSE, FALSE, 5);
    pack_end(column, readout_row, FALSE, FALSE, 0);
    // A long name is shortened on screen (the middle of a path, the end of an
    // object name) rather than widening the window beyond a laptop's screen.
    app.window.object_name_label = left_label(object_name_text);
    gtk_label_set_ellipsize(GTK_LABEL(app.window.object_name_label), PANGO_ELLIPSIZE_END);
    pack_end(column, app.window.object_name_label, FALSE, FALSE, 0);
    app.window.filename_label = left_label(filename_text);
    gtk_label_set_ellipsize(GTK_LABEL(app.window.filename_label), PANGO_ELLIPSIZE_MIDDLE);
    pack_end(column, app.window.filename_label, FALSE, FALSE, 0);
    // Directly under the image, the status line: the pair on show, and under
    // it what happened last. A long line is cut on screen (its tooltip holds
    // it whole) rather than widening the window.
    app.window.status_message_label = left_label("");
    gtk_label_set_ellipsize(GTK_LABEL(app.window.status_message_label), PANGO_ELLIPSIZE_END);
    pack_end(column, app.window.status_message_label, FALSE, FALSE, 0);
    app.window.status_label = left_label("");
    gtk_label_set_ellipsize(GTK_LABEL(app.window.status_label), PANGO_ELLIPSIZE_END);
    pack_end(column, app.window.status_label, FALSE, FALSE, 2);
    return column;
}

GtkWidget* build_display_control_column(tarvelox_app& app) {
    GtkWidget* column = gtk_vbox_new(FALSE, 0);
    pack_separator(column, 5);
    pack_start(column, left_label("Display Control"), FALSE, FALSE, 0);
    // Indexed by slot, so the titles must stand in the order of the slot numbers.
    static const char* const slot_titles[SLOT_COUNT] = {"Template", "Subject", "Aligned T.", "Result"};
    GtkWidget* brighten_buttons[SLOT_COUNT];
    GtkWidget* dim_buttons[SLOT_COUNT];
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        pack_separator(column, 5);
        pack_start(column, left_label(slot_titles[slot]), FALSE, FALSE, 0);
        char text[32];
        // The digits name the keys: slot 0 gets 1 and 2, slot 3 gets 7 and 8, which leaves 9 and 0
        // for all images. A fifth slot would claim 9 and 10. The button copies the text, so the
        // buffer can be used again.
        std::snprintf(text, sizeof text, "Brighten (%d)", 2 * slot + 1);
        brighten_buttons[slot] = pack_button(column, text);
        std::snprintf(text, sizeof text, "Dim (%d)", 2 * slot + 2);
        dim_buttons[slot] = pack_button(column, text);
        GtkWidget* entry = entry_with_limit(5);
        // Two decimals in an entry of five characters leave room for factors up to 99.99.
        std::snprintf(text, sizeof text, "%.2f", app.viewer.slot_brightness_factor[slot]);
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        app.window.brightness_entries[slot] = entry;
        pack_start(column, entry, FALSE, FALSE, 0);
    }
    pack_separator(column, 5);
    pack_start(column, left_label("ALL IMAGES"), FALSE, FALSE, 0);
    GtkWidget* brighten_all_button = pack_button(column, "Brighten (9)");
    GtkWidget* dim_all_button = pack_button(column, "Dim (0)");
    pack_separator(column, 5);
    // A null group starts a new one; the other three buttons join it through this one, so choosing
    // one of the four clears the others.
    GtkWidget* linear = gtk_radio_button_new_with_label(nullptr, "Linear");
    pack_start(column, linear, FALSE, FALSE, 0);
    GtkWidget* log = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(linear), "Log");
    pack_start(column, log, FALSE, FALSE, 0);
    GtkWidget* gamma = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(linear), "Gamma");
    pack_start(column, gamma, FALSE, FALSE, 0);
    // Black just below the sky, white at the frame's bright level: levels
    // that follow the image. A choice beside the three of old; Linear stays
    // the start.
    GtkWidget* automatic = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(linear), "Auto");
    pack_start(column, automatic, FALSE, FALSE, 0);
    app.window.transform_buttons[0] = linear;
    app.window.transform_buttons[1] = log;
    app.window.transform_buttons[2] = gamma;
    app.window.transform_buttons[3] = automatic;
    pack_separator(column, 5);
    // The aligned template scaled to the subject's brightness, so that only
    // what changed blinks.
    app.window.match_button = gtk_check_button_new_with_label("Match brightness");
    // The start states are set before connect_display_controls, so handlers connected there do not
    // take them for clicks.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.window.match_button), TRUE);
    pack_start(column, app.window.match_button, FALSE, FALSE, 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(linear), TRUE);
    connect_display_controls(app, brighten_buttons, dim_buttons, brighten_all_button, dim_all_button);
    return column;
}

// A scrolled window asks for room for its scroll bar even while the bar is
// hidden; a column that fits asks only for its own width, so that the
// window looks as it does without scrolling. Showing or hiding the bar asks
// for the size again.
void column_width_without_hidden_bar(GtkWidget* scroller, GtkRequisition* requisition, gpointer) {
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroller));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(scroller));
    if (bar == nullptr || gtk_widget_get_visible(bar) || child == nullptr) return;
    GtkRequisition column;
    gtk_widget_get_child_requisition(child, &column);
    requisition->width = column.width + 2 * static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(scroller)));
}

// A control column that scrolls up and down when the window is lower than
// the column (a laptop's screen) and shows as the plain column otherwise: as
// wide as its controls, with neither frame nor side scrolling.
GtkWidget* scrolled_column(GtkWidget* column) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    g_signal_connect_after(scroller, "size-request", G_CALLBACK(column_width_without_hidden_bar), nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_NONE);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroller), column);
    GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scroller));
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_widget_show(column);
    gtk_widget_show(viewport);
    return scroller;
}

GtkWidget* build_body_row(tarvelox_app& app) {
    GtkWidget* row = gtk_hbox_new(FALSE, 0);
    pack_start(row, scrolled_column(build_batch_column(app)), FALSE, FALSE, 0);
    pack_start(row, gtk_vseparator_new(), FALSE, TRUE, 5);
    pack_start(row, build_view_column(app), TRUE, TRUE, 5);
    pack_end(row, scrolled_column(build_display_control_column(app)), FALSE, FALSE, 5);
    pack_end(row, gtk_vseparator_new(), FALSE, FALSE, 5);
    return row;
}

// "destroy" hands its user data on as the second argument, not the third.
void quit_on_destroy(GtkWidget* window, gpointer data) { gui_quit(window, nullptr, data); }

}  // namespace

// The literals are joined at compile time, so TARVELOX_VERSION has to be a string literal.
// __TIME__ and __DATE__ give the moment this source was compiled; rebuilding only other sources
// does not renew them.
const char* banner_text() {
    return "TARVELOX GRAPHIC USER INTERFACE\nVersion " TARVELOX_VERSION "\nCompile time: " __TIME__ " " __DATE__
           "\n";
}

void build_main_window(tarvelox_app& app) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    app.window.main_window = window;
    g_signal_connect(window, "delete_event", G_CALLBACK(gui_quit), &app);
    g_signal_connect(window, "destroy", G_CALLBACK(quit_on_destroy), &app);
    gtk_container_set_border_width(GTK_CONTAINER(window), 10);
    // Opens at most of the screen, so that the image area gets what the controls leave.
    gtk_window_set_default_size(GTK_WINDOW(window), gdk_screen_width() * 9 / 10, gdk_screen_height() * 9 / 10);

    GtkWidget* outer = gtk_vbox_new(FALSE, 0);
    pack_start(outer, left_label("TARVELOX -- Version " TARVELOX_VERSION " -- Compile time: " __TIME__ " " __DATE__),
               FALSE, FALSE, 0);
    pack_start(outer, gtk_hseparator_new(), FALSE, FALSE, 5);
    pack_start(outer, build_slot_row(app), FALSE, FALSE, 5);
    pack_start(outer, build_body_row(app), TRUE, TRUE, 5);

    gtk_container_add(GTK_CONTAINER(window), outer);
    gtk_widget_show(outer);
    // The letters and digits in the button labels are keys; the view keys
    // are left to GTK+ until the image view provides fit, zoom and pan.
    connect_keys(
        window, view_key_hooks{[&app] { view_fit(app); }, [&app] { view_zoom_in(app); }, [&app] { view_zoom_out(app); },
                               [&app](int dx, int dy) { view_pan(app, dx, dy); }, [&app] { view_mark_at_pointer(app); },
                               [&app] { suspects_toggle_hidden(app); }, [&app] { candidate_step(app, 1); },
                               [&app] { candidate_step(app, -1); }, [&app] { candidate_accept(app); },
                               [&app] { candidate_reject(app); }});
    gtk_window_set_title(GTK_WINDOW(window), MAIN_WINDOW_TITLE);
    gtk_widget_show(window);
}

gboolean gui_quit(GtkWidget*, GdkEvent*, gpointer data) {
    tarvelox_app& app = app_of(data);
    // The timer's ticks would outlive the app, and so would the batch search.
    blink_timer_stop(app);
    batch_search_stop(app);
    slots_release(app.viewer);
    display_images_release(app.window);
    batch_clear_all();
    if (gtk_main_level() > 0) gtk_main_quit();
    return FALSE;
}

// The order matters: gui_batch_init is handed the handles that build_main_window fills, and
// configure reports failures in dialogs, so the toolkit must be initialised before this call.
void start_up(tarvelox_app& app) {
    build_main_window(app);
    int status = 0;
    configure(status);  // failures are reported in dialogs; start-up goes on
    gui_batch_init(app.window);
}
