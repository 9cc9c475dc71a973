// SPDX-License-Identifier: GPL-3.0-or-later
// The batch controller's file lists: entries in a circle, sorted by
// observation time, looked up and counted by identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/celestial_wcs.h"

// One image file of a list.
struct filelist_entry {
    int number = 0;          // 1-based position in its list
    std::string filename;    // relative to FITS_PATH, as appended (not cleaned)
    std::string identifier;  // normalised object name: digits and capitals only
    int date_code = -1;      // YYYYMMDD, or -1
    int time_code = -1;      // HHMMSS, or -1
    std::string object;      // the OBJECT value as written; empty when none
    std::optional<sky_position> position;  // where the image looks, from its header; none for a JPEG
    // Which file on disk the name led to when it entered the list, so that
    // one file reached by two names is known as one.
    bool file_known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    filelist_entry* prev = nullptr;
    filelist_entry* next = nullptr;
};

// One list: its entries form one circle from head; current has meaning only
// while current_number is not 0. The block owns its entries and frees them
// when it is destroyed.
struct batch_list {
    int count = 0;
    int current_number = 0;
    filelist_entry* head = nullptr;
    filelist_entry* current = nullptr;

    batch_list() = default;
    ~batch_list();
    batch_list(const batch_list&) = delete;
    batch_list& operator=(const batch_list&) = delete;
};

// Writes a warning through gui_log, formatted printf-style, only when
// warnings is set (the configuration's DISPLAY_WARNINGS).
void batch_warn(bool warnings, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Puts entry last in the circle that starts at head (head when the list is
// empty), numbers it count + 1 and increases count.
void filelist_link_last(filelist_entry*& head, filelist_entry* entry, int& count);

// Sorts the block by observation time (date code, then time code, signed),
// keeping the order of equal entries, renumbers it 1 to count from head and
// sets current_number to the number of the current entry (0 when none).
void filelist_sort(batch_list* block);

// The first entry from start, in circle order, whose identifier equals
// identifier exactly; start itself is met last. Null when start or
// identifier is null or no entry matches.
filelist_entry* filelist_lookup(filelist_entry* start, const char* identifier);

// How many entries of the circle from head carry identifier (0 for an empty
// list or a null identifier).
int filelist_count_matches(filelist_entry* head, const char* identifier);

// Frees every entry of the circle from head.
void filelist_free(filelist_entry* head);
