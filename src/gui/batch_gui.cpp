// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/batch_gui.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "core/config.h"
#include "viewer/slots.h"

namespace {

// Longest file name that the batch hands to a slot.
constexpr std::size_t BATCH_SLOT_NAME_LIMIT = 1022;

GtkWidget* label_of(const main_window_handles& window, int slot) {
    return slot == TEMPLATE_SLOT ? window.template_batch_label : window.subject_batch_label;
}

const batch_list& list_of(int slot) { return slot == TEMPLATE_SLOT ? batch.templates : batch.subjects; }

// "Using: (%d/%d)" while an entry of the list is current, else "Using: (--/%d)".
void write_label(const main_window_handles& window, int slot) {
    const batch_list& list = list_of(slot);
    char text[48];
    if (list.current_number != 0) {
        std::snprintf(text, sizeof text, "Using: (%d/%d)", list.current_number, list.count);
    } else {
        std::snprintf(text, sizeof text, "Using: (--/%d)", list.count);
    }
    gtk_label_set_text(GTK_LABEL(label_of(window, slot)), text);
}

void name_slot(viewer_state& viewer, int slot, const char* filename) {
    std::string name = filename != nullptr ? filename : "";
    if (name.size() > BATCH_SLOT_NAME_LIMIT) name.resize(BATCH_SLOT_NAME_LIMIT);
    set_slot_filename(viewer, slot, name);
}

}  // namespace

void gui_batch_label_reset(const main_window_handles& window, int slot) {
    if (slot != TEMPLATE_SLOT && slot != SUBJECT_SLOT) return;
    char text[48];
    std::snprintf(text, sizeof text, "Using: (--/%d)", list_of(slot).count);
    gtk_label_set_text(GTK_LABEL(label_of(window, slot)), text);
}

void gui_batch_init(const main_window_handles& window) {
    batch_clear_all();
    gui_batch_label_reset(window, TEMPLATE_SLOT);
    gui_batch_label_reset(window, SUBJECT_SLOT);
}

void gui_batch_show(tarvelox_app& app) {
    write_label(app.window, TEMPLATE_SLOT);
    write_label(app.window, SUBJECT_SLOT);
    name_slot(app.viewer, TEMPLATE_SLOT, batch_filename_template());
    name_slot(app.viewer, SUBJECT_SLOT, batch_filename_subject());
    // A file that cannot be read is said in the status line: no dialog
    // stops a walk through the night.
    load_slot(app, TEMPLATE_SLOT, load_reporting::status_line);
    load_slot(app, SUBJECT_SLOT, load_reporting::status_line);
    // While the user looks at this pair, the next one is read and aligned.
    const batch_pair_names next = batch_peek_next_subject();
    viewer_look_ahead(app, next.template_name.c_str(), next.subject_name.c_str());
}

void gui_batch_add_template_source(const main_window_handles& window, const char* name) {
    batch_add_template_source(name, import_settings_of(current_settings));
    write_label(window, TEMPLATE_SLOT);
}

void gui_batch_add_subject_source(const main_window_handles& window, const char* name) {
    batch_add_subject_source(name, import_settings_of(current_settings));
    write_label(window, SUBJECT_SLOT);
}
