// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the FITS importer and the header peek, on the input written as
// a file in the scratch folder.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "image/import.h"
#include "image_checks.h"

// Writes the input as a .fits file, imports it, then peeks at it with the same settings. Either
// step may fail without breaking a rule, so the date and time codes are compared only when both
// succeed.
int fuzz_import_fits(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_log();
    import_settings reading;
    reading.fits_path = fuzz_scratch_folder();
    fuzz_write_input("input.fits", data, size);

    image_ptr image = import_fits("input.fits", reading);
    if (image) fuzz_check_image(*image, "import_fits");

    // Not started at -1, so that the check on a failed peek can tell a written -1 from an
    // untouched variable.
    int date_code = 0;
    int time_code = 0;
    const std::optional<std::string> name = fits_object_peek("input.fits", reading, &date_code, &time_code);
    if (name) {
        // An empty name passes, as nothing is found in it.
        fuzz_expect(name->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos,
                    "a peeked object name holds only digits and capitals", *name);
    } else {
        fuzz_expect(date_code == -1 && time_code == -1, "a failed peek leaves both codes at -1");
    }
    if (image && name) {
        fuzz_expect(image->date_code == date_code && image->time_code == time_code,
                    "the peek and the import find the same date and time codes");
    }
    return 0;
}
