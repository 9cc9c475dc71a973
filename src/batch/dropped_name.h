// SPDX-License-Identifier: GPL-3.0-or-later
// The file name that data dropped on the image denotes: a bounded working
// copy, cleaned, with the escapes of a file: URI decoded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The working copy of dropped data holds at most this many characters.
constexpr std::size_t DROP_COPY_LIMIT = 1023;

// The first DROP_COPY_LIMIT characters of data (all of it when shorter).
// Nothing when data is longer and the cut would change the first name it
// holds: a name is never shortened into another name.
std::optional<std::string> dropped_data_copy(std::string_view data);

// Whether dropped data is a file: URI: its first word, as the cleaner sees
// it (after separators and control characters), begins with "file:".
bool is_file_uri(std::string_view data);

// Decodes the %XX escapes (two hex digits, either case) of a URI's path.
// Escapes that would give a terminator, a control character or a separator
// stay as they are, so decoding never ends or splits the name; a '%' without
// two hex digits stays too.
std::string uri_unescape(std::string_view text);

// The full name that dropped data denotes: the working copy, cleaned (only
// the first of several names survives), and unescaped when the data is a
// file: URI. Nothing when the data is too long for its first name.
std::optional<std::string> dropped_full_name(std::string_view data);
