// SPDX-License-Identifier: GPL-3.0-or-later
// The batch controller's GTK side: the two status labels and putting the
// selected pair into the template and subject slots.
#pragma once

#include "gui/app.h"

// Empties the batch state and sets both labels to "Using: (--/0)".
void gui_batch_init(const main_window_handles& window);

// Sets the label of slot 0 (templates) or 1 (subjects) to "Using: (--/%d)"
// with that list's count; any other slot does nothing.
void gui_batch_label_reset(const main_window_handles& window, int slot);

// Writes both labels ("Using: (%d/%d)" while an entry is current), names the
// selected template and subject (or nothing) in the two slots and loads both.
void gui_batch_show(tarvelox_app& app);

// Adds a source to the list and rewrites that list's label; the slots are
// not touched.
void gui_batch_add_template_source(const main_window_handles& window, const char* name);
void gui_batch_add_subject_source(const main_window_handles& window, const char* name);
