// Reading RFC 4180 comma-separated text: quoted fields may hold
// commas, doubled quotes and line ends; records end in CR LF or LF.
#pragma once

#include <optional>
#include <string>
#include <vector>

using csv_records = std::vector<std::vector<std::string>>;

// The records of text; nothing when it is not well-formed (a quote inside a
// bare field, text after a closing quote, an unterminated quoted field, or a
// last record without its line end).
std::optional<csv_records> csv_read(const std::string& text);
