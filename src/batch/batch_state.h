// SPDX-License-Identifier: GPL-3.0-or-later
// The batch state: the subject and template lists and the sources (folders
// or single files) that the user added to each.
#pragma once

#include <string>
#include <vector>

#include "batch/filelist.h"
#include "image/import.h"

// One thing the user added to a list, relative to FITS_PATH as handed in.
struct batch_source {
    std::string name;
};

struct batch_state {
    batch_list subjects;
    batch_list templates;
    std::vector<batch_source> subject_sources;   // in the order of adding
    std::vector<batch_source> template_sources;  // in the order of adding
    // The warnings setting of the last scan into the lists; the selection's
    // own warnings (a selection without its entry) follow it.
    bool warnings = true;
};

// The one batch state of the program; empty at start-up.
extern batch_state batch;

// Record name as a source, append its files (name relative to
// reading.fits_path) to the list, sort the list. The source is kept even when
// nothing could be added from it.
void batch_add_subject_source(const char* name, const import_settings& reading);
void batch_add_template_source(const char* name, const import_settings& reading);

// Free a list and set its block to zero; the sources stay.
void batch_clear_subjects();
void batch_clear_templates();

// Empty a source list.
void batch_free_subject_sources();
void batch_free_template_sources();

// A list and its sources.
void batch_clear_all_subjects();
void batch_clear_all_templates();

// Both lists and all sources: the state of start-up.
void batch_clear_all();
