/*
 * Puts the batch state on screen: a status label for each list, and the selected pair of files in
 * the two viewer slots. The state is only read for display here, so callers change the selection
 * first and then ask for a redraw. Adding a source refreshes just that list's label and loads no
 * image.
 */
#include "batch/batch_gui.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "shell/main_window.h"
#include "viewer/slots.h"

namespace {

// Longest file name handed to a slot.
constexpr std::size_t SLOT_FILENAME_LIMIT = 1022;

GtkWidget* label_of(int slot) {
    // Every slot other than 0 counts as the subject side, so a slot from outside is checked before
    // it gets here.
    return slot == 0 ? window_handles.template_batch_label : window_handles.subject_batch_label;
}

const batch_list& list_of(int slot) { return slot == 0 ? batch.templates : batch.subjects; }

// "Using: (%d/%d)" while an entry of the list is current, else "Using: (--/%d)".
void write_label(int slot) {
    const batch_list& list = list_of(slot);
    // Two ints of at most 11 characters each plus the fixed text fit well within 48 bytes.
    char text[48];
    if (list.current_number != 0) {
        std::snprintf(text, sizeof text, "Using: (%d/%d)", list.current_number, list.count);
    } else {
        std::snprintf(text, sizeof text, "Using: (--/%d)", list.count);
    }
    gtk_label_set_text(GTK_LABEL(label_of(slot)), text);
}

void name_slot(int slot, const char* filename) {
    // No selection arrives as null and becomes an empty slot name, which replaces the previous
    // one.
    std::string name = filename != nullptr ? filename : "";
    if (name.size() > SLOT_FILENAME_LIMIT) name.resize(SLOT_FILENAME_LIMIT);
    set_slot_filename(slot, name);
}

}  // namespace

void gui_batch_label_reset(int slot) {
    if (slot != 0 && slot != 1) return;
    char text[48];
    // Shows dashes even while an entry is current, unlike write_label.
    std::snprintf(text, sizeof text, "Using: (--/%d)", list_of(slot).count);
    gtk_label_set_text(GTK_LABEL(label_of(slot)), text);
}

void gui_batch_init() {
    // Comes first so that both labels read a count of 0.
    batch_clear_all();
    gui_batch_label_reset(0);
    gui_batch_label_reset(1);
}

void gui_batch_show() {
    write_label(0);
    write_label(1);
    // Both names are in place before either slot is loaded.
    name_slot(0, batch_filename_template());
    name_slot(1, batch_filename_subject());
    load_slot(0);
    load_slot(1);
}

void gui_batch_add_template_source(const char* name) {
    batch_add_template_source(name);
    write_label(0);
}

void gui_batch_add_subject_source(const char* name) {
    batch_add_subject_source(name);
    write_label(1);
}
