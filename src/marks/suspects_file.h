// The suspects an observer has marked, kept in suspects.csv in JPEG_PATH
// (RFC 4180, CR LF): one row a mark, so that marks of earlier sessions show
// again and the file can go to a spreadsheet or a script. The whole file is
// written anew at each change, through a temporary file, so that a failed
// write never costs the marks already kept.
#pragma once

#include "platform/output_guard.h"

#include <string>
#include <vector>

constexpr const char* SUSPECTS_FILE = "suspects.csv";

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

    bool operator==(const suspect_mark&) const = default;
};

// The marks kept in the file at path; none when it does not exist. False,
// with the reason, when it cannot be read or is not a suspects file.
bool suspects_read(const std::string& path, std::vector<suspect_mark>& marks, std::string& error);

// Writes all marks to path (a header row, then one row a mark). False, with
// the reason, when the file cannot be written or guard refuses it; the old
// file then stays.
bool suspects_write(const std::string& path, const std::vector<suspect_mark>& marks, const output_guard& guard,
                    std::string& error);

// The mark of subject nearest to image pixel (x, y) within radius pixels: its
// index in marks, or -1 when there is none.
int suspect_near(const std::vector<suspect_mark>& marks, const std::string& subject, double x, double y,
                 double radius);
