// SPDX-License-Identifier: GPL-3.0-or-later
// The suspects an observer has marked, kept in suspects.csv in JPEG_PATH
// (RFC 4180, CR LF): one row a mark, so that marks of earlier sessions show
// again and the file can go to a spreadsheet or a script. The whole file is
// written anew at each change, through a temporary file, so that a failed
// write never costs the marks already kept. Rows are written back as they
// were read: a change costs no other row its text. Changes from several
// windows at once take turns under a lock (.suspects.csv.lock beside it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/output_guard.h"

constexpr const char* SUSPECTS_FILE = "suspects.csv";

// The largest suspects file read (a row takes some 100 bytes): a larger one
// is refused with its size rather than taking the window's memory and time.
constexpr std::int64_t SUSPECTS_FILE_MOST_BYTES = 100LL * 1024 * 1024;

// How long a change waits for another window's change to end.
constexpr double SUSPECTS_LOCK_WAIT_SECONDS = 10.0;

struct suspect_mark {
    std::string time;           // when it was marked: UTC, ISO 8601 (2026-12-21T19:30:05Z)
    std::string subject;        // the subject file, relative to FITS_PATH
    std::string object;         // its object name
    std::string template_file;  // the template it was blinked against
    double x = 0.0;             // image pixel, 0-based
    double y = 0.0;
    std::string value;          // the subject's pixel value there, or "blank"
    std::string ra;             // degrees, when the subject has a celestial WCS; else empty
    std::string dec;
    // x and y as the file has them (even empty or no number), written back
    // unchanged while they still read as x and y; none for a new mark, whose
    // x and y are written to two decimals.
    std::optional<std::string> x_text = std::nullopt;
    std::optional<std::string> y_text = std::nullopt;

    // The same mark: every field alike, x and y by their values (however
    // the file writes them).
    bool operator==(const suspect_mark& other) const;
};

// The marks kept in the file at path; none when it does not exist. False,
// with the reason, when it cannot be read, is not a suspects file, is larger
// than SUSPECTS_FILE_MOST_BYTES or is too large for the memory left.
bool suspects_read(const std::string& path, std::vector<suspect_mark>& marks, std::string& error);

// Writes all marks to path (a header row, then one row a mark). False, with
// the reason, when the file cannot be written or guard refuses it; the old
// file then stays.
bool suspects_write(const std::string& path, const std::vector<suspect_mark>& marks, const output_guard& guard,
                    std::string& error);

enum class suspects_change_result {
    changed,     // the marks, changed, are in the file
    unreadable,  // the file could not be read: nothing was changed
    unwritable,  // the lock or the write failed: the file is as it was
};

// One change of the file at path, safe against other programs changing it
// at once: under the lock, the marks are read afresh, change alters them and
// they are written back where guard lets them. marks is left holding the
// marks as written; error holds the reason when the result is not changed.
suspects_change_result suspects_change(const std::string& path,
                                       const std::function<void(std::vector<suspect_mark>&)>& change,
                                       const output_guard& guard, std::vector<suspect_mark>& marks,
                                       std::string& error);

// The mark of subject nearest to image pixel (x, y) within radius pixels: its
// index in marks, or -1 when there is none.
int suspect_near(const std::vector<suspect_mark>& marks, const std::string& subject, double x, double y,
                 double radius);
