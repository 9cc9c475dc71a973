// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/summary_csv.h"

#include <sstream>

#include "support/temp_folder.h"

// Splits a summary line into fields in one pass, with a quoted flag that decides whether a comma
// separates or is text; a second function reads the file into such lines. The line a,"b, ""c""",
// gives three fields: a, then b, "c", then an empty one.
std::vector<std::string> summary_csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Tested before the single quote, or a doubled one would toggle quoted twice and vanish.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> summary_file_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(read_text_file(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}
