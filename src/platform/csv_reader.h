// SPDX-License-Identifier: GPL-3.0-or-later
// Reading RFC 4180 comma-separated text: quoted fields may hold
// commas, doubled quotes and line ends; records end in CR LF or LF, and the
// last one may end without a line end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using csv_records = std::vector<std::vector<std::string>>;

// The records of a text one at a time, so that a large file need not be
// held twice (as text and as records) while it is taken apart.
class csv_cursor {
public:
    explicit csv_cursor(std::string_view text) : text_(text) {}

    // The next record into record; false at the end of the text or when the
    // text is not well-formed there (failed() tells which).
    bool next(std::vector<std::string>& record);

    // Whether reading stopped at text that is not well-formed: a quote inside
    // a bare field, text after a closing quote, an unterminated quoted field
    // or a CR without its LF.
    bool failed() const { return failed_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The records of text; nothing when it is not well-formed (see csv_cursor).
// An empty text has no records; a last record that ends without a line end,
// even just after a comma, is a record like the others.
std::optional<csv_records> csv_read(std::string_view text);
