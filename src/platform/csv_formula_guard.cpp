// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/csv_formula_guard.h"

namespace {

// Decides which texts get a single quote before them in a cell, and takes that quote off again.
// Guarding and unguarding ask the same test, csv_needs_guard, so that one undoes the other; a
// change to the test therefore changes both directions.
bool starts_a_formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool csv_needs_guard(std::string_view text) {
    // Leading quotes are skipped, so '=A1 is guarded too and becomes ''=A1; unguarding then gives
    // back '=A1.
    const std::size_t first = text.find_first_not_of('\'');
    if (first == std::string_view::npos || !starts_a_formula(text[first])) return false;
    return !csv_is_plain_number(text);
}

bool csv_is_plain_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
    }
    // A sign or a point alone is no number.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

std::string csv_guarded(std::string_view text) {
    if (!csv_needs_guard(text)) return std::string(text);
    std::string guarded = "'";
    guarded += text;
    return guarded;
}

std::string csv_unguarded(std::string_view cell) {
    // The test runs on the text behind the quote: '=A1 loses its quote, while 'abc and '-5 keep
    // theirs, since csv_guarded would not have added one.
    if (!cell.empty() && cell.front() == '\'' && csv_needs_guard(cell.substr(1))) return std::string(cell.substr(1));
    return std::string(cell);
}
