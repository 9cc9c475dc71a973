// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the batch summary back as comma-separated text in tests.
#pragma once

#include <string>
#include <vector>

// The fields of one comma-separated line: quoted fields, in which a doubled
// double quote stands for one, and bare fields.
std::vector<std::string> summary_csv_fields(const std::string& line);

// The lines of a text file, without their line ends.
std::vector<std::string> summary_file_lines(const std::string& path);
