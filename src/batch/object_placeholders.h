// SPDX-License-Identifier: GPL-3.0-or-later
// Object names that name no object: what cameras and capture programs write
// into OBJECT when the observer typed nothing. Two files that carry such a
// name are not of one field, so the batch controller never pairs by it.
#pragma once

#include <string_view>

// True for an identifier (already normalised: digits and capitals only) that
// is empty or one of the placeholders: UNKNOWN, UNDEFINED ("[undefined]"),
// UNDEF, UNNAMED, UNTITLED, NONAME, NOOBJECT, NOTARGET, NOTSET, NONE, NA
// ("N/A"), NULL, NIL, OBJECT, OBJ, TARGET, DEFAULT, DATA, TBD.
bool is_placeholder_identifier(std::string_view identifier);
