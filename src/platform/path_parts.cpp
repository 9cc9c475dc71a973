// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/path_parts.h"

// Cuts a path at its last '/', by text alone: "a/b" gives "a" and "b", "a/" gives "a" and an empty
// name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
