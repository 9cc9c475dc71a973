// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/batch_buttons_gui.h"

#include <string>

#include "gui/batch_gui.h"
#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "batch/template_pairing.h"
#include "core/config.h"
#include "image/import.h"
#include "viewer/batch_search.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"

namespace {

// Longest text taken from search_entry.
constexpr std::size_t SEARCH_TEXT_LIMIT = 255;

// The entry keeps ownership of the text GTK+ returns, so it is copied before it is cut: 300 bytes
// become the first 255.
std::string search_text(const main_window_handles& window) {
    std::string text = gtk_entry_get_text(GTK_ENTRY(window.search_entry));
    if (text.size() > SEARCH_TEXT_LIMIT) text.resize(SEARCH_TEXT_LIMIT);
    return text;
}

// Where the batch stands after a command: the subject on show and its
// template, or that it has none.
std::string selection_text() {
    const batch_list& subjects = batch.subjects;
    if (subjects.count == 0) return "there are no subjects: add a folder under Subjects";
    // Subjects are numbered from 1, so 0 stands for no selection. The pointer is tested as well
    // because it is dereferenced below.
    if (subjects.current_number == 0 || subjects.current == nullptr) return "no subject is selected";
    std::string text = "Subject " + std::to_string(subjects.current_number) + " of " + std::to_string(subjects.count) +
                       ", " + subjects.current->identifier + ": ";
    const batch_list& templates = batch.templates;
    if (templates.current_number == 0 || templates.current == nullptr) {
        // A subject can be selected without a template; the brackets appear only when there is a
        // reason to put in them.
        const std::string reason = batch_missing_template_reason();
        return text + "no template for this subject" + (reason.empty() ? "" : " (" + reason + ")");
    }
    return text + "template " + templates.current->filename;
}

// The pair the command selected goes on show; the status line names it,
// and what its loads and alignment come to follows.
void show_selection(tarvelox_app& app, const std::string& what_happened) {
    // Set before gui_batch_show, whose loads report into the same status line. After a refresh the
    // text starts "lists read again from their folders. Subject 3 of 12, ".
    status_line_set_pair(app.window, what_happened.empty() ? selection_text() : what_happened + ". " + selection_text());
    gui_batch_show(app);
}

}  // namespace

void gui_batch_clear_templates(GtkWidget*, gpointer data) {
    batch_clear_all_templates();
    // Comes after the clearing, because the label shows the count the list has at this moment.
    gui_batch_label_reset(app_of(data).window, TEMPLATE_SLOT);
    batch_search_list_changed(app_of(data));
}

void gui_batch_clear_subjects(GtkWidget*, gpointer data) {
    batch_clear_all_subjects();
    gui_batch_label_reset(app_of(data).window, SUBJECT_SLOT);
    batch_search_list_changed(app_of(data));
}

void gui_batch_next_match(GtkWidget*, gpointer data) {
    batch_next_match();
    show_selection(app_of(data), "");
}

void gui_batch_next_subject(GtkWidget*, gpointer data) {
    const batch_list& subjects = batch.subjects;
    // Taken before the step, since subjects refers to the live list and its current number moves
    // with the selection. With 12 subjects, number 12 gives the message; a list of one gives none.
    const bool at_last = subjects.count > 1 && subjects.current_number == subjects.count;
    batch_next_subject();
    show_selection(app_of(data), at_last ? "end of the list: back to the first subject" : "");
}

void gui_batch_prev_subject(GtkWidget*, gpointer data) {
    const batch_list& subjects = batch.subjects;
    // Also taken before the step. With nothing selected the number is 0, not 1, so no return to
    // the end is announced.
    const bool at_first = subjects.count > 1 && subjects.current_number == 1;
    batch_prev_subject();
    show_selection(app_of(data), at_first ? "start of the list: on to the last subject" : "");
}

void gui_batch_refresh(GtkWidget*, gpointer data) {
    // The sources are read under the import settings in force now, which may differ from those
    // they were added under.
    batch_refresh(import_settings_of(current_settings));
    batch_search_list_changed(app_of(data));
    show_selection(app_of(data), "lists read again from their folders");
}

// A search or goto that finds nothing leaves the pair on show as it is and
// says so after it.
void gui_batch_search(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    std::string identifier = search_text(app.window);
    // The strip works in the string's own buffer and does not change its size, so the next line
    // cuts the string at the first null.
    fits_objfield_alphanum_strip(identifier.data(), false);  // never null
    identifier.resize(std::char_traits<char>::length(identifier.c_str()));
    // Looked up before anything is selected, so that a miss leaves the selection alone. Only the
    // subjects are searched: an identifier found among the templates alone counts as a miss. The
    // message quotes the text as typed, not its stripped form.
    if (filelist_lookup(batch.subjects.head, identifier.c_str()) == nullptr) {
        status_line_show(app.window, "no subject matches '" + search_text(app.window) + "'");
        return;
    }
    batch_select_identifier(identifier.c_str());
    show_selection(app, "");
}

void gui_batch_goto(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    const std::string text = search_text(app.window);
    const int number = batch_goto_number(text.c_str());
    // With 12 subjects, 0 and 13 are both refused here and the selection stays; an empty list
    // refuses every number.
    if (number < 1 || number > batch.subjects.count) {
        status_line_show(app.window, "there is no subject number " + text);
        return;
    }
    batch_goto_subject(number);
    show_selection(app, "");
}

// Both names are checked before anything is selected, which is why a false result leaves
// selection, slots and status line untouched.
bool gui_batch_show_pair(tarvelox_app& app, const std::string& template_file, const std::string& subject_file) {
    const batch_list& subjects = batch.subjects;
    const filelist_entry* subject = subjects.head;
    int number = 0;
    // The counter moves in step with the list, so the third entry gives 3, the number
    // batch_goto_subject takes. If a file name occurs twice, the first entry wins.
    for (int i = 1; subject != nullptr && i <= subjects.count; ++i, subject = subject->next) {
        if (subject->filename == subject_file) {
            number = i;
            break;
        }
    }
    if (number == 0) return false;
    // batch_goto_subject takes a subject number and no template, so the request is accepted only
    // if pairing this subject with the present templates picks the very file asked for.
    const template_pairing pairing = pair_template(*subject, batch.templates);
    if (pairing.match == nullptr || pairing.match->filename != template_file) return false;
    batch_goto_subject(number);
    show_selection(app, "");
    return true;
}
