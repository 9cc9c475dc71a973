/*
 * Handles the batch controls of the main window. The handlers that move the selection or rebuild
 * the lists first change the shared batch state and then call gui_batch_show, which reads that
 * state back, so the order matters. The two that clear a list reset its label only and load
 * nothing into the slots.
 */
#include "batch/batch_buttons_gui.h"

#include <string>

#include "batch/batch_gui.h"
#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "image/import.h"
#include "shell/main_window.h"
#include "viewer/slots.h"

namespace {

// Longest text taken from search_entry.
constexpr std::size_t SEARCH_TEXT_LIMIT = 255;

// Returns a copy, so callers may edit the text without touching the entry widget.
std::string search_text() {
    std::string text = gtk_entry_get_text(GTK_ENTRY(window_handles.search_entry));
    if (text.size() > SEARCH_TEXT_LIMIT) text.resize(SEARCH_TEXT_LIMIT);
    return text;
}

}  // namespace

void gui_batch_clear_templates(GtkWidget*, gpointer) {
    batch_clear_all_templates();
    gui_batch_label_reset(TEMPLATE_SLOT);
}

void gui_batch_clear_subjects(GtkWidget*, gpointer) {
    batch_clear_all_subjects();
    gui_batch_label_reset(SUBJECT_SLOT);
}

void gui_batch_next_match(GtkWidget*, gpointer) {
    batch_next_match();
    gui_batch_show();
}

void gui_batch_next_subject(GtkWidget*, gpointer) {
    batch_next_subject();
    gui_batch_show();
}

void gui_batch_prev_subject(GtkWidget*, gpointer) {
    batch_prev_subject();
    gui_batch_show();
}

void gui_batch_refresh(GtkWidget*, gpointer) {
    batch_refresh();
    gui_batch_show();
}

void gui_batch_search(GtkWidget*, gpointer) {
    std::string identifier = search_text();
    fits_objfield_alphanum_strip(identifier.data());
    // The strip works in place on the buffer and leaves the string's own size as it was, so the
    // size is cut back to the new terminator.
    identifier.resize(std::char_traits<char>::length(identifier.c_str()));
    batch_select_identifier(identifier.c_str());
    gui_batch_show();
}

void gui_batch_goto(GtkWidget*, gpointer) {
    // Text without a number becomes 0, which is outside the list: the subject is deselected and
    // the template kept.
    batch_goto_subject(batch_goto_number(search_text().c_str()));
    gui_batch_show();
}
