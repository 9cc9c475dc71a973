// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the camera raw importer and the folder scan's peek, on the input
// written as a .dng file under FITS_PATH.
#include "fuzz_targets.h"
#include "image_checks.h"

int fuzz_import_raw(const std::uint8_t* data, std::size_t size) {
    return fuzz_import_by_name("input.dng", "import_camera_raw", data, size);
}
