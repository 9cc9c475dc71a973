// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_summary.h"

#include "batch/batch_state.h"
#include "batch/filelist.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/csv_formula_guard.h"

namespace {

void write_text(FILE* file, std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }

// One line for each entry of list: its number, file name and identifier, the
// count of matching entries of other and their file names. The names are
// found by looking up from the successor of the last one found, starting at
// other's head, so they come in list order from the second entry on, and a
// match at the head comes last.
void write_entries(FILE* file, const batch_list& list, const batch_list& other) {
    filelist_entry* entry = list.head;
    for (int i = 0; i < list.count && entry != nullptr; ++i, entry = entry->next) {
        std::fprintf(file, "%d,", entry->number);
        write_text(file, summary_quoted(entry->filename) + "," + summary_quoted(entry->identifier) + ",");
        const int matches = filelist_count_matches(other.head, entry->identifier.c_str());
        std::fprintf(file, "%d", matches);
        filelist_entry* cursor = other.head;
        for (int k = 0; k < matches && cursor != nullptr; ++k) {
            cursor = filelist_lookup(cursor->next, entry->identifier.c_str());
            if (cursor != nullptr) write_text(file, "," + summary_quoted(cursor->filename));
        }
        write_text(file, "\n");
    }
}

}  // namespace

std::string summary_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : csv_guarded(text)) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void batch_summary_write(FILE* file) {
    write_text(file, "\"Summary list of files loaded Tarvelox batch controller.\"\n");
    write_text(file, "\"Tarvelox software version:\"," + summary_quoted(TARVELOX_VERSION) + "\n");
    write_text(file, "\"File creation time:\"," + summary_quoted(gui_timestamp()) + "\n");
    write_text(file, "\n\"List of subject images loaded:\"\n\n");
    write_text(file,
               "\"Subject image number\",\"Subject image filename\",\"Subject OBJECT field\","
               "\"Number of matching templates\",\"Filenames of matching templates\"\n");
    write_entries(file, batch.subjects, batch.templates);
    write_text(file, "\n\"List of template images loaded:\"\n\n");
    write_text(file,
               "\"Template image number\",\"Template image filename\",\"Template OBJECT field\","
               "\"Number of matching subjects\",\"Filenames of matching subjects\"\n");
    write_entries(file, batch.templates, batch.subjects);
}
