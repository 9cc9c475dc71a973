// SPDX-License-Identifier: GPL-3.0-or-later
// The FITS path test: every name that the user chooses, types or drops must
// lie under FITS_PATH, and is kept as the part after it.
#pragma once

#include <optional>
#include <string>

// The remainder of full_name after fits_path when fits_path is its prefix,
// compared byte for byte and case-sensitively; nothing when it is not (a full
// name shorter than fits_path fails). An empty fits_path passes every name.
std::optional<std::string> fits_path_remainder(const std::string& full_name, const std::string& fits_path);
