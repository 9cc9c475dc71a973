// Takes the README's screenshots of the real window: run in a folder whose
// tarvelox.config points FITS_PATH at a generated demo night, under an X
// display (scripts/take_screenshots.sh does both).
//   tour_screenshots OUTPUT_FOLDER
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_buttons_gui.h"
#include "batch/batch_gui.h"
#include "shell/main_window.h"
#include "viewer/slots.h"

namespace {

void settle() {
    viewer_settle();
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

bool click(const std::string& text) {
    bool done = click(window_handles.main_window, text);
    if (!done) std::fprintf(stderr, "tour_screenshots: no button \"%s\"\n", text.c_str());
    settle();
    return done;
}

// Scrolls the image so that the point (x, y) of the picture is in the middle.
void centre_view_on(double x, double y) {
    GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(window_handles.image_scroller);
    for (auto [adjustment, centre] : {std::pair{gtk_scrolled_window_get_hadjustment(scroller), x},
                                      std::pair{gtk_scrolled_window_get_vadjustment(scroller), y}}) {
        double value = centre - adjustment->page_size / 2;
        if (value > adjustment->upper - adjustment->page_size) value = adjustment->upper - adjustment->page_size;
        if (value < adjustment->lower) value = adjustment->lower;
        gtk_adjustment_set_value(adjustment, value);
    }
    settle();
}

bool save_window(const std::string& path) {
    GdkWindow* window = window_handles.main_window->window;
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
    start_up();
    // The tour takes its blink steps itself, one per picture.
    g_source_remove(window_handles.blink_timer);
    gtk_window_resize(GTK_WINDOW(window_handles.main_window), 1100, 820);
    settle();

    gui_batch_add_template_source("templates");
    gui_batch_add_subject_source("subjects");
    // The NGC 7331 subject has a new star next to its galaxy.
    gtk_entry_set_text(GTK_ENTRY(window_handles.search_entry), "NGC 7331");
    bool ok = click("Search for...");
    ok = click("(A)ligned T.") && ok;
    // Dim subject and aligned template so that the galaxy's core is not white.
    for (int slot : {SUBJECT_SLOT, ALIGNED_SLOT}) {
        gtk_entry_set_text(GTK_ENTRY(window_handles.brightness_entries[slot]), "2.0");
        g_signal_emit_by_name(window_handles.brightness_entries[slot], "activate");
    }
    settle();
    centre_view_on(1040, 1000);
    ok = save_window(output + "aligned-template.png") && ok;
    ok = click("(B)link T/S") && ok;
    blink_tick(nullptr);  // the subject, with its supernova
    settle();
    ok = save_window(output + "blink-subject.png") && ok;
    gui_quit(nullptr, nullptr, nullptr);
    return ok ? 0 : 1;
}
