// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's screenshots of the real window: run in a folder whose
// tarvelox.config points FITS_PATH at a generated demo night, under an X
// display (scripts/take_screenshots.sh does both).
//   tour_screenshots OUTPUT_FOLDER
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "viewer/candidate_steps.h"
#include "viewer/slots.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"

namespace {

// The brightest pixel of image within radius of (x, y): where the new star is
// in the difference.
void brightest_near(const image_record& image, int& x, int& y, int radius) {
    const int x0 = x, y0 = y;
    std::int32_t best = BLANK_VALUE;
    for (int j = y0 - radius; j <= y0 + radius; ++j) {
        for (int i = x0 - radius; i <= x0 + radius; ++i) {
            if (i < 0 || j < 0 || i >= image.width || j >= image.height) continue;
            if (image.at(i, j) > best) {
                best = image.at(i, j);
                x = i;
                y = j;
            }
        }
    }
}

void settle(tarvelox_app& app) {
    viewer_settle(app);
    for (int round = 0; round < 20; ++round) {
        while (gtk_events_pending()) gtk_main_iteration();
        g_usleep(20000);
    }
}

// Clicks the one button of the main window with this label.
bool click(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr &&
        text == gtk_button_get_label(GTK_BUTTON(widget))) {
        gtk_button_clicked(GTK_BUTTON(widget));
        return true;
    }
    if (!GTK_IS_CONTAINER(widget)) return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool done = false;
    for (GList* item = children; item != nullptr && !done; item = item->next) done = click(GTK_WIDGET(item->data), text);
    g_list_free(children);
    return done;
}

bool click(tarvelox_app& app, const std::string& text) {
    bool done = click(app.window.main_window, text);
    if (!done) std::fprintf(stderr, "tour_screenshots: no button \"%s\"\n", text.c_str());
    settle(app);
    return done;
}

// Zooms in to 1:1 about the picture point (x, y), which stays where the
// fitted view shows it.
void zoom_to_one_about(tarvelox_app& app, double x, double y) {
    const view_geometry fitted = view_now(app);
    const int area_x = static_cast<int>(x * fitted.zoom) - fitted.left + margin_left(fitted);
    const int area_y = static_cast<int>(y * fitted.zoom) - fitted.top + margin_top(fitted);
    for (int step = 0; step < 8 && view_now(app).zoom < 1.0; ++step) view_zoom_about(app, 1, area_x, area_y);
    settle(app);
}

bool save_window(const tarvelox_app& app, const std::string& path) {
    GdkWindow* window = app.window.main_window->window;
    int width = 0, height = 0;
    gdk_drawable_get_size(window, &width, &height);
    GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, width, height);
    if (shot == nullptr) return false;
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", &error, "compression", "9", nullptr);
    if (error != nullptr) {
        std::fprintf(stderr, "tour_screenshots: %s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(shot);
    if (saved) std::printf("wrote %s (%d x %d)\n", path.c_str(), width, height);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc != 2) {
        std::fprintf(stderr, "usage: tour_screenshots OUTPUT_FOLDER (needs an X display)\n");
        return 2;
    }
    const std::string output = std::string(argv[1]) + "/";
    tarvelox_app app;
    start_up(app);
    // The tour takes its blink steps itself, one per picture.
    g_source_remove(app.window.blink_timer);
    app.window.blink_timer = 0;
    gtk_window_resize(GTK_WINDOW(app.window.main_window), 1100, 820);
    settle(app);

    gui_batch_add_template_source(app.window, "templates");
    gui_batch_add_subject_source(app.window, "subjects");
    // The NGC 7331 subject has a new star next to its galaxy.
    gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), "NGC 7331");
    bool ok = click(app, "Search for...");
    ok = click(app, "(A)ligned T.") && ok;
    // Dim subject and aligned template so that the galaxy's core is not white.
    for (int slot : {SUBJECT_SLOT, ALIGNED_SLOT}) {
        gtk_entry_set_text(GTK_ENTRY(app.window.brightness_entries[slot]), "2.0");
        g_signal_emit_by_name(app.window.brightness_entries[slot], "activate");
    }
    settle(app);
    // The whole frame, fitted, with the status line under it.
    ok = save_window(app, output + "aligned-template.png") && ok;
    ok = click(app, "(B)link T/S") && ok;
    blink_tick(&app);  // the subject, with its supernova
    zoom_to_one_about(app, 1040, 1000);
    ok = save_window(app, output + "blink-subject.png") && ok;
    // The difference: the new star is what is left; marked as a suspect.
    ok = click(app, "(R)esult") && ok;
    settle(app);
    if (app.viewer.slot_image[RESULT_SLOT] != nullptr) {
        int x = 1040, y = 1000;
        brightest_near(*app.viewer.slot_image[RESULT_SLOT], x, y, 80);
        suspect_toggle(app, RESULT_SLOT, x, y, view_now(app).zoom);
        settle(app);
    }
    ok = save_window(app, output + "result-difference.png") && ok;
    // AutoSearch: the candidates listed and drawn, the first centred at 2:1.
    ok = click(app, "This image") && ok;
    settle(app);
    candidate_step(app, 1);
    settle(app);
    ok = save_window(app, output + "autosearch-candidates.png") && ok;
    gui_quit(nullptr, nullptr, &app);
    return ok ? 0 : 1;
}
