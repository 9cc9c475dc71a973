// SPDX-License-Identifier: GPL-3.0-or-later
// The number of threads that TARVELOX_THREADS asks for, read strictly: a
// value that is not a whole number from 1 to THREADS_PER_PROCESSOR times the
// processors (at least MOST_THREADS_FLOOR) is refused with a warning, so that
// a typo never silently means "all cores".
#pragma once

#include <optional>
#include <string>

constexpr int THREADS_PER_PROCESSOR = 4;
constexpr int MOST_THREADS_FLOOR = 64;

// The most threads a setting may ask for on a machine of that many processors.
int most_threads(int processors);

// The count text asks for: digits, with blanks around them allowed. Nothing,
// with the reason in warning (a whole "*** WARNING: ..." line), when it is
// anything else or outside 1 to most_threads(processors); warning names
// default_count as what is used instead. Empty text is no setting at all:
// nothing, and no warning.
std::optional<int> thread_count_setting(const char* text, int processors, int default_count, std::string& warning);
