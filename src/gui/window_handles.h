// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets of the main window that the viewer and the batch controller
// write into, what the status line is made of, and the window's timer.
#pragma once

#include <gtk/gtk.h>

#include <string>

constexpr int SLOT_COUNT = 4;

// What the status line is made of: the pair on show, as the batch named it,
// and the message about what happened last.
struct status_line_parts {
    std::string pair;
    std::string message;
};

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
    GtkWidget* zoom_label = nullptr;    // the view's zoom, beside the readout
    // The status line under the image: the pair on show, and under it what
    // happened last (both in status_label when there is no pair).
    GtkWidget* status_label = nullptr;
    // The candidate panel under the image: its scroller (hidden while there
    // is nothing to list) and its list.
    GtkWidget* candidate_pane = nullptr;
    GtkWidget* candidate_rows = nullptr;
    bool candidate_rows_filling = false;  // the rows are being set: their selection is no click
    GtkWidget* status_message_label = nullptr;
    // The batch search's progress bar and its Cancel button, in one row.
    GtkWidget* batch_progress_row = nullptr;
    GtkWidget* batch_progress = nullptr;
    GtkWidget* batch_cancel = nullptr;
    status_line_parts status;  // what the two labels show
    GtkWidget* open_entry = nullptr;
    GtkWidget* save_entry = nullptr;
    GtkWidget* brightness_entries[SLOT_COUNT] = {};
    GtkWidget* transform_buttons[4] = {};  // Linear, Log, Gamma, Auto
    GtkWidget* match_button = nullptr;     // "Match brightness"
    guint blink_timer = 0;
    guint blink_interval = 0;  // the blink timer's interval in milliseconds; 0 while there is none
    GtkWidget* blink_rate_chooser = nullptr;  // 0.5, 1 or 2 s
};
