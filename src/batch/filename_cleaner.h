// SPDX-License-Identifier: GPL-3.0-or-later
// The file-name cleaner that every name typed, browsed, dropped or built by
// the folder scan passes through.
#pragma once

#include <optional>
#include <string>

// The one separator of cleaned names.
constexpr char NAME_SEPARATOR = '/';

// Control characters of names: 0x01 to 0x1F and 0x7F. Bytes 0x80 to 0xFF are
// ordinary characters (UTF-8 names).
bool is_name_control_character(char c);

// Takes the next word at cursor and advances it. first is 1 for the first word
// of a name and 0 for every later word. Separators ('/' and '\') before the
// word are stepped over; the word ends at a separator, at the end of the text
// or, after the first word, at a control character (the cursor stays there).
// In the first word control characters are dropped, and a first word that
// begins with "file:" is dropped and the next one taken instead. Nothing when
// no word is left.
std::optional<std::string> filelist_cleanfilename_nextword(const char*& cursor, int first);

// The cleaned form of name: its words joined with single '/' separators; one
// leading '/' when the name (after any dropped "file:" words) began with a
// separator, so that an absolute path keeps its root; nothing after the first
// control character that follows the first word. Never longer than name.
std::string filelist_cleaned_filename(const char* name);

// Rewrites name in place into its cleaned form. Null is warned about when
// warnings is set, and otherwise ignored.
void filelist_cleanfilename(char* name, bool warnings);
void filelist_cleanfilename(std::string& name);
