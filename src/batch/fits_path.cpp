// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/fits_path.h"

std::optional<std::string> fits_path_remainder(const std::string& full_name, const std::string& fits_path) {
    if (!full_name.starts_with(fits_path)) return std::nullopt;
    // With fits_path "/data/", the name "/data/n1/a.fits" leaves "n1/a.fits".
    return full_name.substr(fits_path.size());
}
