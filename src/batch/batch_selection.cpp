// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_selection.h"

#include <climits>
#include <cmath>
#include <string>

#include "batch/batch_state.h"
#include "batch/folder_scan.h"
#include "batch/template_pairing.h"
#include "core/config.h"

namespace {

// Makes entry the current one of list (none for null).
void select_entry(batch_list& list, filelist_entry* entry) {
    list.current = entry;
    // Number 0 stands for no selection; current_entry relies on this and warns when a number has
    // no entry.
    list.current_number = entry != nullptr ? entry->number : 0;
}

// The entry behind a current number; warns when the number has no entry.
const filelist_entry* current_entry(const batch_list& list, const char* warning) {
    if (list.current_number == 0) return nullptr;
    if (list.current == nullptr) batch_warn(batch.warnings, "%s", warning);
    return list.current;
}

// The current subject, or null when none is selected.
const filelist_entry* selected_subject() {
    return batch.subjects.current_number != 0 ? batch.subjects.current : nullptr;
}

// The template that pairs with the current subject, the first one, or the one
// after the current template; none without a subject.
void select_matching_template(const filelist_entry* after = nullptr) {
    batch_identifier_subject();  // warns when the subject selection is broken
    const filelist_entry* subject = selected_subject();
    select_entry(batch.templates, subject != nullptr ? pair_template(*subject, batch.templates, after).match : nullptr);
}

void step_subject(bool forward) {
    batch_list& subjects = batch.subjects;
    if (subjects.count == 0) {
        select_entry(subjects, nullptr);
        select_entry(batch.templates, nullptr);
        return;
    }
    // With nothing selected both directions start at the head: stepping back also gives the first
    // subject, not the last.
    filelist_entry* subject = subjects.head;
    if (subjects.current_number != 0 && subjects.current != nullptr) {
        subject = forward ? subjects.current->next : subjects.current->prev;
    }
    select_entry(subjects, subject);
    select_matching_template();
}

void append_sources(batch_list& list, const std::vector<batch_source>& sources, const import_settings& reading) {
    for (const batch_source& source : sources) filelist_append(list.head, source.name.c_str(), list.count, reading);
    filelist_sort(&list);
}

}  // namespace

const char* batch_filename_template() {
    const filelist_entry* entry =
        current_entry(batch.templates, "*** WARNING: batch_filename_template NULL pointer error.\n");
    return entry != nullptr ? entry->filename.c_str() : nullptr;
}

const char* batch_filename_subject() {
    const filelist_entry* entry =
        current_entry(batch.subjects, "*** WARNING: batch_filename_subject NULL pointer error.\n");
    return entry != nullptr ? entry->filename.c_str() : nullptr;
}

const char* batch_identifier_subject() {
    const filelist_entry* entry =
        current_entry(batch.subjects, "*** WARNING: batch_identifier_subject NULL pointer error.\n");
    return entry != nullptr ? entry->identifier.c_str() : nullptr;
}

void batch_next_subject() { step_subject(true); }

batch_pair_names batch_peek_next_subject() {
    batch_pair_names names;
    const batch_list& subjects = batch.subjects;
    if (subjects.count == 0) return names;
    const filelist_entry* subject = subjects.head;
    if (subjects.current_number != 0 && subjects.current != nullptr) subject = subjects.current->next;
    if (subject == nullptr) return names;
    names.subject_name = subject->filename;
    const filelist_entry* match = pair_template(*subject, batch.templates).match;
    if (match != nullptr) names.template_name = match->filename;
    return names;
}

void batch_prev_subject() { step_subject(false); }

void batch_next_match() {
    const batch_list& templates = batch.templates;
    select_matching_template(templates.current_number != 0 ? templates.current : nullptr);
}

void batch_goto_subject(int n) {
    batch_list& subjects = batch.subjects;
    if (n < 1 || n > subjects.count) {
        select_entry(subjects, nullptr);
        return;
    }
    filelist_entry* subject = subjects.head;
    // n = 3 takes two steps from the head; the range test above keeps the walk within the list.
    for (int step = 1; step < n; ++step) subject = subject->next;
    select_entry(subjects, subject);
    select_matching_template();
}

int batch_goto_number(const char* text) {
    // A value beyond the int range lies outside the list all the same.
    return truncate_to_int(parse_number(text));
}

void batch_select_identifier(const char* identifier) {
    select_entry(batch.subjects, filelist_lookup(batch.subjects.head, identifier));
    // A subject found pairs by the rule; a name that only templates carry
    // shows the first of them alone.
    if (batch.subjects.current != nullptr) {
        select_matching_template();
    } else {
        select_entry(batch.templates, filelist_lookup(batch.templates.head, identifier));
    }
}

std::string batch_missing_template_reason() {
    const filelist_entry* subject = selected_subject();
    if (subject == nullptr || batch.templates.current_number != 0) return "";
    return template_missing_reason(*subject, batch.templates);
}

void batch_refresh(const import_settings& reading) {
    const char* identifier = batch_identifier_subject();
    const std::string kept = identifier != nullptr ? identifier : "";
    batch_clear_templates();
    batch_clear_subjects();
    batch.warnings = reading.warnings;
    append_sources(batch.templates, batch.template_sources, reading);
    append_sources(batch.subjects, batch.subject_sources, reading);
    batch_select_identifier(kept.c_str());
}
