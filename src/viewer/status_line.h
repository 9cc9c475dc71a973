// The line under the image that always says what happened last, in plain
// words: the alignment and its figures or why it failed, and what the batch
// commands came to.
#pragma once

#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/log.h"
#include "gui/window_handles.h"

// Shows text in the status line (nothing happens before the window exists).
void status_line_show(const main_window_handles& window, const std::string& text);

// What the status line says now.
std::string status_line_text(const main_window_handles& window);

// The line for an alignment: its orientation and how well the stars confirm
// it, or why it failed (the first error it reported).
std::string alignment_status_text(const alignment_outcome& outcome, const std::vector<logged_message>& messages);
