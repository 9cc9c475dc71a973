// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/real_observations.h"

// Looks for the folder next to the source tree; the error-code overloads turn a failed lookup into
// an empty path, not an exception.
std::filesystem::path real_observations_folder() {
    const std::filesystem::path folder = std::filesystem::path(TARVELOX_SOURCE_DIR) / ".." / "shared" / "data" / "real";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return {};
    return std::filesystem::canonical(folder, error);
}
