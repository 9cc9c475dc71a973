// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the batch summary writer's quoting. The input's text, split at
// NUL bytes, gives the file names of subject and template entries (in turn),
// each identified by its first two characters so that entries match; the
// summary written from them must read back, as comma-separated text with
// quoted fields (the quote that guards a formula-like text taken off), as
// exactly those names, identifiers and matches.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_state.h"
#include "batch/batch_summary.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "platform/csv_formula_guard.h"

namespace {

using record = std::vector<std::string>;

// Comma-separated records: a quoted field may hold commas, line ends and
// doubled quotes. False when the text does not parse.
bool read_records(const std::string& text, std::vector<record>& records) {
    record fields;
    std::string field;
    std::size_t i = 0;
    bool field_started = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' && !field_started) {
            field_started = true;
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\n') return false;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            field_started = false;
            ++i;
        } else if (c == '\n') {
            if (field_started || !fields.empty() || !field.empty()) fields.push_back(field);
            records.push_back(fields);
            fields.clear();
            field.clear();
            field_started = false;
            ++i;
        } else {
            field += c;
            field_started = true;
            ++i;
        }
    }
    return fields.empty() && field.empty() && !field_started;
}

void add_entry(batch_list& list, const std::string& name) {
    auto* entry = new filelist_entry;
    entry->filename = name;
    entry->identifier = name.substr(0, 2);
    filelist_link_last(list.head, entry, list.count);
}

// What the lines of list's entries must read as.
void expected_records(const batch_list& list, const batch_list& other, std::vector<record>& out) {
    const filelist_entry* entry = list.head;
    for (int i = 0; i < list.count; ++i, entry = entry->next) {
        record r = {std::to_string(entry->number), entry->filename, entry->identifier};
        record matches;
        const filelist_entry* candidate = other.head;
        for (int k = 0; k < other.count; ++k, candidate = candidate->next) {
            if (candidate->identifier == entry->identifier) matches.push_back(candidate->filename);
        }
        r.push_back(std::to_string(matches.size()));
        // Matches come in list order from the second entry on; the head last.
        if (!matches.empty() && other.head->identifier == entry->identifier) {
            matches.push_back(matches.front());
            matches.erase(matches.begin());
        }
        r.insert(r.end(), matches.begin(), matches.end());
        out.push_back(r);
    }
}

}  // namespace

int fuzz_summary_writer(const std::uint8_t* data, std::size_t size) {
    batch_clear_all();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int n = 0; start <= text.size() && n < 64; ++n) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        add_entry(n % 2 == 0 ? batch.subjects : batch.templates, text.substr(start, end - start));
        start = end + 1;
    }

    char* written = nullptr;
    std::size_t written_size = 0;
    FILE* file = open_memstream(&written, &written_size);
    if (file == nullptr) std::abort();
    batch_summary_write(file);
    std::fclose(file);
    const std::string summary(written, written_size);
    std::free(written);

    std::vector<record> records;
    fuzz_expect(read_records(summary, records), "the summary reads as comma-separated text");
    std::vector<record> entries;
    for (record& r : records) {
        for (std::string& field : r) field = csv_unguarded(field);
        if (r.size() >= 4 && !r[0].empty() && r[0].find_first_not_of("0123456789") == std::string::npos) {
            entries.push_back(r);
        }
    }
    std::vector<record> expected;
    expected_records(batch.subjects, batch.templates, expected);
    expected_records(batch.templates, batch.subjects, expected);
    fuzz_expect(entries == expected, "every entry reads back as its number, names, identifier and matches");
    batch_clear_all();
    return 0;
}
