// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/object_placeholders.h"

#include <algorithm>
#include <array>

namespace {

// The one list of placeholders, normalised. "DATA" is what image archives
// write for a cut-out that was asked for by position.
constexpr std::array<std::string_view, 19> PLACEHOLDERS = {
    "UNKNOWN", "UNDEFINED", "UNDEF", "UNNAMED", "UNTITLED", "NONAME", "NOOBJECT", "NOTARGET", "NOTSET", "NONE",
    "NA",      "NULL",      "NIL",   "OBJECT",  "OBJ",      "TARGET", "DEFAULT",  "DATA",     "TBD",
};

}  // namespace

bool is_placeholder_identifier(std::string_view identifier) {
    return identifier.empty() || std::find(PLACEHOLDERS.begin(), PLACEHOLDERS.end(), identifier) != PLACEHOLDERS.end();
}
