// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/window_output_guard.h"

#include "batch/batch_state.h"
#include "core/config.h"

// Collects in one guard the output folder, the images folder and, under FITS_PATH, the path of
// each batch list entry and each named slot, for a write to be checked against.
output_guard window_output_guard(const viewer_state& viewer, const std::string& output_folder) {
    output_guard guard;
    guard.output_folder = output_folder;
    guard.images_folder = FITS_PATH;
    for (const batch_list* list : {&batch.subjects, &batch.templates}) {
        const filelist_entry* entry = list->head;
        // Ends at the count or the last link, whichever comes first.
        for (int i = 0; entry != nullptr && i < list->count; ++i, entry = entry->next) {
            guard.observations.push_back(FITS_PATH + entry->filename);
        }
    }
    for (const std::string& name : viewer.slot_filename) {
        if (!name.empty()) guard.observations.push_back(FITS_PATH + name);
    }
    return guard;
}
