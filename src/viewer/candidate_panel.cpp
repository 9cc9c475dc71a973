// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/candidate_panel.h"

#include <cstdio>
#include <string>

#include "gui/app.h"
#include "viewer/candidate_steps.h"

namespace {

// Shows the viewer's listed candidates as rows of a tree view and turns a click on a row into a
// step. candidate_panel_pack has to run first; filling and selecting do nothing until it has
// stored the view. Rows follow the order of candidates.listed, so a row's index is also the
// candidate's index there. Filling and selecting raise candidate_rows_filling while they work,
// which keeps the cursor handler quiet. The enum numbers both the store's columns and the view's,
// so the columns must be added in its order.
enum column { RANK, SNR, X, Y, RA, DEC, COLUMN_COUNT };

// Rows the panel is high enough for: a few, the list scrolls.
constexpr int PANEL_HEIGHT = 120;

// The format must take exactly one double; text beyond 47 characters is cut off.
std::string number(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void add_column(GtkTreeView* view, const char* title, int column) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    // Flush right, numbers with the same count of decimals line up by their size; RA and Dec keep
    // the renderer's default.
    if (column != RA && column != DEC) g_object_set(cell, "xalign", 1.0, nullptr);
    gtk_tree_view_insert_column_with_attributes(view, -1, title, cell, "text", column, nullptr);
}

// A click (or the keyboard) put the cursor on a row: its candidate goes on show.
void on_cursor_changed(GtkTreeView* view, gpointer data) {
    tarvelox_app& app = app_of(data);
    // Clearing the store or setting the cursor from code can emit this signal as well, and only
    // the user's own move may cause a step.
    if (app.window.candidate_rows_filling) return;
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (path == nullptr) return;
    // The rows are a flat list, so the path's first index is the row. The array belongs to the
    // path and has to be read before the path is freed.
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // The candidate already on show is not stepped to again, so the view stays where the user
    // moved it.
    if (index != app.viewer.candidates.current) candidate_go_to(app, index);
}

}  // namespace

void candidate_panel_pack(tarvelox_app& app, GtkWidget* column) {
    // Only the rank is stored as a number; the other values arrive as finished text. The types
    // must follow the order of the enum.
    GtkListStore* rows = gtk_list_store_new(COLUMN_COUNT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                            G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rows));
    // The view holds its own reference, so the store now lives as long as the view uses it.
    g_object_unref(rows);
    // The keys are the viewer's: the list takes no focus from the window.
    gtk_widget_set_can_focus(view, FALSE);
    add_column(GTK_TREE_VIEW(view), "Rank", RANK);
    add_column(GTK_TREE_VIEW(view), "S/N", SNR);
    add_column(GTK_TREE_VIEW(view), "x", X);
    add_column(GTK_TREE_VIEW(view), "y", Y);
    add_column(GTK_TREE_VIEW(view), "RA", RA);
    add_column(GTK_TREE_VIEW(view), "Dec", DEC);
    // An empty last column takes the width left, so that the others keep theirs.
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new());
    g_signal_connect(view, "cursor-changed", G_CALLBACK(on_cursor_changed), &app);
    GtkWidget* pane = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(pane), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(pane), GTK_SHADOW_IN);
    gtk_widget_set_size_request(pane, -1, PANEL_HEIGHT);
    gtk_container_add(GTK_CONTAINER(pane), view);
    // Only the pane is left hidden, so showing or hiding it alone is enough later on.
    gtk_widget_show(view);
    gtk_box_pack_start(GTK_BOX(column), pane, FALSE, FALSE, 2);
    app.window.candidate_pane = pane;
    app.window.candidate_rows = view;
}

void candidate_panel_fill(tarvelox_app& app) {
    GtkWidget* view = app.window.candidate_rows;
    if (view == nullptr) return;
    const candidate_view_state& candidates = app.viewer.candidates;
    app.window.candidate_rows_filling = true;
    GtkListStore* rows = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
    gtk_list_store_clear(rows);
    for (const listed_candidate& entry : candidates.listed) {
        const candidate& found = entry.found;
        GtkTreeIter row;
        gtk_list_store_append(rows, &row);
        // Named strings keep the c_str() pointers valid until gtk_list_store_set has copied the
        // text.
        const std::string snr = number("%.1f", found.snr), x = number("%.1f", found.x), y = number("%.1f", found.y);
        const std::string ra = found.sky ? number("%.6f", found.sky->ra_degrees) : "";
        const std::string dec = found.sky ? number("%+.6f", found.sky->dec_degrees) : "";
        gtk_list_store_set(rows, &row, RANK, found.rank, SNR, snr.c_str(), X, x.c_str(), Y, y.c_str(), RA, ra.c_str(),
                           DEC, dec.c_str(), -1);
    }
    app.window.candidate_rows_filling = false;
    // RA and Dec only where the subject has a celestial WCS.
    bool any_sky = false;
    // One candidate with a sky position is enough to show both columns; rows without one have
    // blank cells there.
    for (const listed_candidate& entry : candidates.listed) any_sky = any_sky || entry.found.sky.has_value();
    for (int sky_column : {RA, DEC}) {
        gtk_tree_view_column_set_visible(gtk_tree_view_get_column(GTK_TREE_VIEW(view), sky_column), any_sky);
    }
    // An empty list hides the panel too, for instance after its last candidate was rejected.
    if (candidates.shown && !candidates.listed.empty()) {
        gtk_widget_show(app.window.candidate_pane);
    } else {
        gtk_widget_hide(app.window.candidate_pane);
    }
}

// Moves the cursor from code with the handler muted. The index is not checked here: it has to be a
// row of the latest fill, as candidate_go_to ensures by checking it against the list.
void candidate_panel_select(tarvelox_app& app, int index) {
    GtkWidget* view = app.window.candidate_rows;
    if (view == nullptr) return;
    app.window.candidate_rows_filling = true;
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
    // Without alignment the list scrolls only as far as needed, and not at all when the row is
    // already visible.
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(view), path, nullptr, FALSE, 0.0f, 0.0f);
    gtk_tree_path_free(path);
    app.window.candidate_rows_filling = false;
}
