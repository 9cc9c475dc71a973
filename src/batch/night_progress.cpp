// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/night_progress.h"

#include <cmath>
#include <cstdio>

namespace {

// Formats the night's progress text from the count of ended pairs and the elapsed seconds, and
// decides when it is due. update keeps the time of its last line in shown_at and asks
// night_progress_text for a new one once the interval has passed. The time left assumes the mean
// rate so far.
std::string duration_text(double seconds) {
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

std::string night_progress_text(std::size_t done, std::size_t total, double elapsed_seconds) {
    std::string text = std::to_string(done) + "/" + std::to_string(total) + " pairs, ";
    if (done == 0 || elapsed_seconds <= 0.0) return text + "- pairs/s, - left";
    const double rate = static_cast<double>(done) / elapsed_seconds;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", rate);
    return text + figure + " pairs/s, " + duration_text(static_cast<double>(total - done) / rate) + " left";
}

std::optional<std::string> night_progress_line::update(std::size_t done, std::size_t total, double elapsed_seconds) {
    const bool last = done >= total;
    const double interval = terminal ? 0.1 : 5.0;
    // shown_at starts below zero, so the first call passes. On a terminal, after a line at 2.00 s
    // a call at 2.05 s is dropped.
    if (!last && shown_at >= 0.0 && elapsed_seconds - shown_at < interval) return std::nullopt;
    shown_at = elapsed_seconds;
    const std::string text = night_progress_text(done, total, elapsed_seconds);
    if (!terminal) return text + "\n";
    // Blanks after the text wipe what a longer earlier line left.
    return "\r" + text + "   " + (last ? "\n" : "");
}
