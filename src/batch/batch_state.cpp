// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_state.h"

#include "batch/folder_scan.h"

batch_state batch;

namespace {

// The entries are freed while head still points to them. current points into the same list, so it
// is cleared too, and number 0 marks that nothing is selected.
void clear_list(batch_list& list) {
    filelist_free(list.head);
    list.count = 0;
    list.current_number = 0;
    list.head = nullptr;
    list.current = nullptr;
}

void add_source(batch_list& list, std::vector<batch_source>& sources, const char* name,
                const import_settings& reading) {
    // Set before the null check, so even a rejected name updates the setting that later selection
    // warnings follow.
    batch.warnings = reading.warnings;
    if (name == nullptr) {
        filelist_append(list.head, name, list.count, reading);  // warns about the missing name
        return;
    }
    // A null name never gets this far, so batch_refresh, which scans the recorded sources again,
    // meets real names only.
    sources.push_back({name});
    filelist_append(list.head, name, list.count, reading);
    // The whole list is sorted after each addition, so files from different sources end up in one
    // order.
    filelist_sort(&list);
}

}  // namespace

void batch_add_subject_source(const char* name, const import_settings& reading) {
    add_source(batch.subjects, batch.subject_sources, name, reading);
}

void batch_add_template_source(const char* name, const import_settings& reading) {
    add_source(batch.templates, batch.template_sources, name, reading);
}

void batch_clear_subjects() { clear_list(batch.subjects); }

void batch_clear_templates() { clear_list(batch.templates); }

void batch_free_subject_sources() { batch.subject_sources.clear(); }

void batch_free_template_sources() { batch.template_sources.clear(); }

void batch_clear_all_subjects() {
    batch_clear_subjects();
    batch_free_subject_sources();
}

void batch_clear_all_templates() {
    batch_clear_templates();
    batch_free_template_sources();
}

void batch_clear_all() {
    // Clearing a single list leaves this setting alone; only the full reset turns warnings back
    // on.
    batch.warnings = true;
    batch_clear_all_templates();
    batch_clear_all_subjects();
}
