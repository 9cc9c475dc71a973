// SPDX-License-Identifier: GPL-3.0-or-later
// The batch summary: both lists, each entry with the files of the other list
// that match it, as comma-separated text for a person or a spreadsheet.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// text between double quotes, each double quote inside doubled, so that a
// reader of comma-separated text gets text back as one field; a text that a
// spreadsheet would take for a formula gets a single quote before it
// (csv_formula_guard.h).
std::string summary_quoted(std::string_view text);

// Writes the whole summary of the batch state to an open text file: three
// heading lines, then the subjects and the templates, each under a title
// line and column heads, one line an entry. Write errors are left for the
// caller to find with ferror.
void batch_summary_write(FILE* file);
