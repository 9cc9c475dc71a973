// SPDX-License-Identifier: GPL-3.0-or-later
// Filling a file list from one file or from a whole folder tree under
// FITS_PATH, and the test whether a name is a folder.
#pragma once

#include <string>
#include <vector>

#include "batch/filelist.h"
#include "image/import.h"

// Longest path, terminator included, that the scan builds or accepts.
constexpr std::size_t BATCH_PATH_LIMIT = 1024;

// Adds the file that name (relative to reading.fits_path, the FITS_PATH)
// denotes, or every file of the folder tree it denotes, scanned depth first
// with the entries of each folder in name order, to the list at head; count
// is the list's count. Each new entry is numbered count + 1 and placed last;
// the list is not sorted. Every problem is a warning (when reading.warnings
// is set): a file whose identifier cannot be had, a folder that cannot be
// opened, an over-long name, a name with a control character, an entry that
// is neither folder nor regular file, and a folder link that leads back into
// the folders being scanned are left out, and the scan goes on.
void filelist_append(filelist_entry*& head, const char* name, int& count, const import_settings& reading);

// An entry the scan left out because it could not be read: its name
// (relative to FITS_PATH, as list entries are named) and why, in words.
// A readable file that is no image by its name or first bytes (notes, logs)
// is not one of them: it is no observation.
struct scan_skip {
    std::string name;
    std::string reason;
};

// filelist_append that also hands back, in scan order, every entry left out
// because it could not be read: a file that cannot be opened or read as an
// image, an entry that is neither folder nor regular file, a folder that
// cannot be opened, an over-long name or one with a control character.
void filelist_append(filelist_entry*& head, const char* name, int& count, const import_settings& reading,
                     std::vector<scan_skip>& skipped);

// 1 when reading.fits_path joined with name is a folder, 0 when it is
// anything else that exists, 2 when name is null, too long or cannot be
// looked up (warned about when reading.warnings is set).
int filelist_directorytest(const char* name, const import_settings& reading);
