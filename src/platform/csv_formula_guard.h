// SPDX-License-Identifier: GPL-3.0-or-later
// Cells as data, not formulas: a spreadsheet takes a cell that begins with
// '=', '+', '-', '@', a tab or a CR for a formula, so such a text is written
// with a single quote before it, which makes it text there. A plain decimal
// number ("-12.5", "+3e-7") is left as it is, so that numeric columns stay
// numbers. A text that already begins with quotes before such a character
// gets one more, so that taking the quote off again always gives back the
// text that was written.
#pragma once

#include <string>
#include <string_view>

// Whether text is a plain decimal number, whole: an optional sign, digits
// with an optional point (at least one digit) and an optional exponent.
bool csv_is_plain_number(std::string_view text);

// Whether text gets the quote: after any quotes it begins with, it begins
// like a formula, and it is no plain number.
bool csv_needs_guard(std::string_view text);

// text as it goes into a cell: with a single quote before it when a
// spreadsheet would take it for a formula.
std::string csv_guarded(std::string_view text);

// The text a cell written by csv_guarded holds: its added quote taken off.
std::string csv_unguarded(std::string_view cell);
