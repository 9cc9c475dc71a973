// SPDX-License-Identifier: GPL-3.0-or-later
// Comma-separated text as RFC 4180 has it, for reports that spreadsheets and
// scripts read: one record a line, each line ended by CR LF; a field that
// holds a comma, a double quote, a CR or an LF (or starts or ends with a
// space) is put between double quotes, with each double quote inside
// doubled; other fields are written bare. A text that a spreadsheet would
// take for a formula gets a single quote before it (csv_formula_guard.h);
// plain numbers are written as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replacing_file.h"

// One field as it stands in a record: guarded against formulas, then
// quoted as needed.
std::string csv_field(std::string_view data);

// The same, added to the end of record.
void csv_append_field(std::string& record, std::string_view data);

// One record: its fields, separated by commas, and the CR LF line end.
std::string csv_record(const std::vector<std::string>& fields);

// The same, added to the end of text.
void csv_append_record(std::string& text, const std::vector<std::string>& fields);

// A CSV file being written. Every write and the close are checked: once one
// has failed, the file stays failed and later records are not written. The
// records go to a temporary file beside the target, which replaces the
// target only when the file is closed whole: a failed or unfinished report
// never costs the one it was to replace.
class csv_file {
public:
    // Prepares the file at path; failed() tells whether it could (a target
    // that is no regular file, or write-protected, is refused).
    explicit csv_file(const std::string& path);
    ~csv_file();
    csv_file(const csv_file&) = delete;
    csv_file& operator=(const csv_file&) = delete;

    // Writes one record and hands it to the system. False when this or an
    // earlier write failed.
    bool write(const std::vector<std::string>& fields);

    // Closes the file and puts it in place. False when that, or any write
    // before it, failed.
    bool close();

    // Why it failed, when the system said ("" otherwise).
    const std::string& error() const { return output_.error(); }

    bool failed() const { return failed_; }

private:
    replacing_file output_;
    FILE* file_ = nullptr;
    bool failed_ = false;
};
