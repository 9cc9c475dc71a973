// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's writes (the saves, the summary, the suspects file) must
// not replace: every observation the batch lists and the files of the two
// image slots, and, only after a question, an image under FITS_PATH.
#pragma once

#include <string>

#include "platform/output_guard.h"
#include "viewer/viewer_state.h"

// The guard for a write that must land inside output_folder ("": the folder
// of the file chosen).
output_guard window_output_guard(const viewer_state& viewer, const std::string& output_folder);
