// The one main window: its widget tree and the handles that the viewer and
// the batch controller write into.
#pragma once

#include <gtk/gtk.h>

#include "core/version.h"

constexpr int SLOT_COUNT = 4;

struct main_window_handles {
    GtkWidget* main_window = nullptr;
    GtkWidget* slot_name_label = nullptr;
    GtkWidget* template_batch_label = nullptr;
    GtkWidget* subject_batch_label = nullptr;
    GtkWidget* search_entry = nullptr;
    GdkImage* display_images[SLOT_COUNT] = {};  // each slot's visible part of the frame, made when first shown
    GtkWidget* image_scroller = nullptr;
    GtkWidget* image_view = nullptr;  // the image area: a layout drawing the slot on show
    GtkWidget* filename_label = nullptr;
    GtkWidget* object_name_label = nullptr;
    GtkWidget* pixel_value_label = nullptr;
    GtkWidget* status_label = nullptr;  // what happened last, under the image
    GtkWidget* open_entry = nullptr;
    GtkWidget* save_entry = nullptr;
    GtkWidget* brightness_entries[SLOT_COUNT] = {};
    GtkWidget* transform_buttons[3] = {};  // Linear, Log, Gamma
    guint blink_timer = 0;
};

extern main_window_handles window_handles;

constexpr const char* MAIN_WINDOW_TITLE = "TARVELOX - Version " TARVELOX_VERSION;

// The banner of the console and the log: three lines, the last with the
// build time and date.
const char* banner_text();

// Builds the whole window with every control, shows it, and starts the
// one-second blink timer.
void build_main_window();

// The quit handler of "delete_event" and "destroy": releases the slot images
// and the batch lists, asks the main loop to quit, returns false. Harmless
// when run twice.
gboolean gui_quit(GtkWidget* widget, GdkEvent* event, gpointer data);

// Start-up after the toolkit is initialised: window, configuration, batch.
void start_up();
