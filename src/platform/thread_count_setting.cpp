// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread_count_setting.h"

#include <algorithm>
#include <cstdio>

int most_threads(int processors) { return std::max(MOST_THREADS_FLOOR, THREADS_PER_PROCESSOR * processors); }

std::optional<int> thread_count_setting(const char* text, int processors, int default_count, std::string& warning) {
    warning.clear();
    if (text == nullptr) return std::nullopt;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' && p == text) return std::nullopt;
    const int most = most_threads(processors);
    // Digits alone, counted only up to just past the limit: a longer number
    // is out of range all the same and must not overflow.
    long long value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        if (value <= most) value = value * 10 + (*p - '0');
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (digits && *p == '\0' && value >= 1 && value <= most) return static_cast<int>(value);
    char line[512];
    std::snprintf(line, sizeof line,
                  "*** WARNING: TARVELOX_THREADS is '%.200s', not a whole number from 1 to %d: %d threads are used\n",
                  text, most, default_count);
    warning = line;
    return std::nullopt;
}
