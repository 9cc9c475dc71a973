// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the TIFF importer and the folder scan's peek, on the input
// written as a .tif file under FITS_PATH.
#include <optional>
#include <string>

#include "core/config.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "image/import.h"
#include "image/tiff_import.h"
#include "image_checks.h"

// Imports the input as a .tif file, then peeks at it with the same settings. An import that
// succeeds obliges the peek to succeed and to find the same codes, while a peek may succeed where
// the import fails. The configuration is reset before FITS_PATH is set and again at the end.
int fuzz_import_tiff(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_log();
    config_reset();
    FITS_PATH = fuzz_scratch_folder();
    const std::string path = fuzz_write_input("input.tif", data, size);

    import_settings settings{FITS_PATH, false, true, true};
    image_ptr image = import_fits("input.tif", settings);
    if (image) {
        fuzz_check_image(*image, "import_tiff");
        // The values may be absent, but a partly filled array would no longer match the pixels by
        // index.
        fuzz_expect(image->file_values.empty() || image->file_values.size() == image->pixels.size(),
                    "file values, when kept, are one a pixel");
    }
    // Starts at 0 so that -1 after a failed peek must come from the peek.
    int date_code = 0;
    int time_code = 0;
    const std::optional<std::string> name = fits_object_peek("input.tif", settings, &date_code, &time_code);
    if (image) {
        fuzz_expect(name.has_value(), "a file the import reads is peeked");
        fuzz_expect(image->date_code == date_code && image->time_code == time_code,
                    "the peek and the import find the same date and time codes");
    }
    if (!name) fuzz_expect(date_code == -1 && time_code == -1, "a failed peek leaves both codes at -1");
    config_reset();
    return 0;
}
