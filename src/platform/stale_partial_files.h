// SPDX-License-Identifier: GPL-3.0-or-later
// Leftovers of replacements that never ended: a program killed outright
// (kill -9, a power cut) cannot remove its temporary file, so the next write
// of the same target removes those of that target that have long stopped
// changing. A file written now, by another writer of the same target, is
// younger than that and stays.
#pragma once

#include <chrono>
#include <string>

// How long a temporary file must have gone unchanged before it counts as left
// over. Every writer changes its file at each record or block it writes, far
// more often than this.
constexpr std::chrono::minutes STALE_PARTIAL_AGE{10};

// The name pattern of target's temporary file, for mkstemp: the target's
// folder, then "." + its name + ".partial-XXXXXX".
std::string partial_file_pattern(const std::string& folder, const std::string& name);

// Removes the temporary files of the target called name in folder that are
// older than STALE_PARTIAL_AGE: regular files of this user named as
// partial_file_pattern names them, and nothing else. Gives how many.
int remove_stale_partial_files(const std::string& folder, const std::string& name);
