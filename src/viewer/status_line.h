// SPDX-License-Identifier: GPL-3.0-or-later
// The line under the image that always says what happened last, in plain
// words: where the batch stands (the pair on show), then the alignment and
// its figures or why it failed, and what the commands came to.
#pragma once

#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/log.h"
#include "gui/window_handles.h"

// Sets what the status line says about the pair on show ("Subject 2 of 7,
// IC342: template ..."); it stays in front of every message until the next
// pair (empty: a pair opened by hand, not from the batch). The message goes.
void status_line_set_pair(main_window_handles& window, const std::string& pair);

// Shows text as the status line's message, after the pair on show (nothing
// happens before the window exists).
void status_line_show(main_window_handles& window, const std::string& text);

// Adds text to the end of the message on show (the brightness match after
// the alignment's line).
void status_line_append(main_window_handles& window, const std::string& text);

// What the status line says now, as shown: the pair and the message, as
// "pair; message" when both are there (for tests: nothing reads it back as
// data).
std::string status_line_text(const main_window_handles& window);

// The line for an alignment: its orientation and how well the stars confirm
// it, or why it failed (the first error it reported).
std::string alignment_status_text(const alignment_outcome& outcome, const std::vector<logged_message>& messages);
