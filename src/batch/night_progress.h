// SPDX-License-Identifier: GPL-3.0-or-later
// The night's progress line on the console: pairs done of all, pairs a
// second and the time left.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// "37/200 pairs, 11.2 pairs/s, 0:14 left" (h:mm:ss from an hour on); the
// rate and the time left read "-" until a pair has ended.
std::string night_progress_text(std::size_t done, std::size_t total, double elapsed_seconds);

// When to show the line: on a terminal rewritten in place ('\r', at most ten
// times a second), elsewhere a line of its own every few seconds; the last
// pair's line always, ended by a newline.
struct night_progress_line {
    bool terminal = false;
    double shown_at = -1.0;  // elapsed seconds of the last line shown; below 0 for none yet

    // The text to write now, line end included, or nothing.
    std::optional<std::string> update(std::size_t done, std::size_t total, double elapsed_seconds);
};
