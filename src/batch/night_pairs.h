// SPDX-License-Identifier: GPL-3.0-or-later
// The pairs of a night: every subject of a folder with the template that the
// batch controller would show with it, and the name its aligned template is
// saved under.
#pragma once

#include <string>
#include <vector>

#include "batch/filelist.h"
#include "batch/folder_scan.h"

struct night_pair {
    std::string subject;        // relative to FITS_PATH
    std::string template_name;  // relative to FITS_PATH; empty when no template pairs
    std::string identifier;     // the subject's normalised object name
    std::string aligned_name;   // a plain file name (no folder) for the aligned template
    // Why no template pairs when the cause is not simply that none has the
    // subject's name: a placeholder name, or the subject's own file
    // (template_missing_reason). Empty otherwise.
    std::string missing_reason;
};

// The subjects in list order (sorted by observation time), each with the
// first template that the batch controller pairs with it (pair_template).
// Both folders are relative to FITS_PATH, as the lists take them.
std::vector<night_pair> night_pairs_of(const batch_list& subjects, const batch_list& templates,
                                       const std::string& subjects_folder);

// Scans both folders into lists as the batch controller does (relative to
// reading.fits_path, warning as reading.warnings says) and pairs them.
std::vector<night_pair> night_pairs(const std::string& subjects_folder, const std::string& templates_folder,
                                    const import_settings& reading);

// A file of the night that could not be read, so pairs with nothing: it is
// reported as failed rather than left out.
struct night_unread {
    std::string name;   // relative to FITS_PATH
    bool is_template;   // found under the templates folder
    std::string reason; // why, in words
};

// What a night works on: its pairs, the files it could not read, and every
// file it reads (relative to FITS_PATH), which nothing it writes may replace.
struct night_plan {
    std::vector<night_pair> pairs;
    std::vector<night_unread> unread;
    std::vector<std::string> files;
};

// night_pairs with the files the scans could not read and every file listed.
night_plan night_plan_of(const std::string& subjects_folder, const std::string& templates_folder,
                         const import_settings& reading);

// The aligned template's file name for a subject found under subjects_folder:
// the subject's path below that folder with its last extension dropped, its
// separators turned into '_', and "_aligned.fits" appended
// ("night2/ngc1234.fits" under "subjects" gives "night2_ngc1234_aligned.fits").
// It holds no separator, so it names a file directly inside the output folder.
std::string night_aligned_name(const std::string& subject, const std::string& subjects_folder);
