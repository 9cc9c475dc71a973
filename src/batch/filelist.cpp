// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/filelist.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/log.h"

batch_list::~batch_list() { filelist_free(head); }

void batch_warn(bool warnings, const char* format, ...) {
    if (!warnings) return;
    va_list args;
    va_start(args, format);
    // Text that does not fit message_buffer is cut short, terminator included.
    std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    gui_log(message_buffer);
}

void filelist_link_last(filelist_entry*& head, filelist_entry* entry, int& count) {
    ++count;
    entry->number = count;
    if (head == nullptr) {
        entry->prev = entry;
        entry->next = entry;
        head = entry;
        return;
    }
    // The head's prev is the last entry, so appending needs no walk. In a list of one, last is
    // head itself, and both its links come to point at the new entry.
    filelist_entry* last = head->prev;
    entry->next = head;
    entry->prev = last;
    last->next = entry;
    head->prev = entry;
}

void filelist_sort(batch_list* block) {
    if (block == nullptr || block->head == nullptr) return;
    std::vector<filelist_entry*> entries;
    filelist_entry* entry = block->head;
    do {
        entries.push_back(entry);
        entry = entry->next;
    } while (entry != block->head);

    // A stable sort keeps entries with equal codes in the order of appending.
    std::stable_sort(entries.begin(), entries.end(), [](const filelist_entry* a, const filelist_entry* b) {
        // A missing code is -1, so undated entries come before dated ones, and an entry with a
        // date but no time leads its day.
        if (a->date_code != b->date_code) return a->date_code < b->date_code;
        return a->time_code < b->time_code;
    });

    const std::size_t count = entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        entries[i]->number = static_cast<int>(i) + 1;
        // With three entries, the last one's next is entries[3 % 3], the head, and the head's prev
        // is entries[(0 + 3 - 1) % 3], the last. Adding count before subtracting keeps the
        // unsigned index from wrapping below zero.
        entries[i]->next = entries[(i + 1) % count];
        entries[i]->prev = entries[(i + count - 1) % count];
    }
    block->head = entries.front();
    // The current entry stays the same object; only its number may have changed, so it is read
    // after the renumbering.
    block->current_number = block->current != nullptr ? block->current->number : 0;
}

filelist_entry* filelist_lookup(filelist_entry* start, const char* identifier) {
    if (identifier == nullptr || start == nullptr) return nullptr;
    filelist_entry* entry = start;
    do {
        if (entry->identifier == identifier) return entry;
        entry = entry->next;
    } while (entry != start);
    return nullptr;
}

int filelist_count_matches(filelist_entry* head, const char* identifier) {
    if (head == nullptr || identifier == nullptr) return 0;
    int matches = 0;
    filelist_entry* entry = head;
    do {
        if (entry->identifier == identifier) ++matches;
        entry = entry->next;
    } while (entry != head);
    return matches;
}

// The pointer comes by value, so the caller's own head still holds the old address afterwards and
// must not be followed.
void filelist_free(filelist_entry* head) {
    if (head == nullptr) return;
    head->prev->next = nullptr;  // open the circle so that the walk ends
    for (filelist_entry* entry = head; entry != nullptr;) {
        filelist_entry* following = entry->next;
        delete entry;
        entry = following;
    }
}
