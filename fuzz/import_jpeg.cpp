// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the JPEG importer, on the input written as a .jpg file.
#include <cstring>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "image/import.h"
#include "image_checks.h"

int fuzz_import_jpeg(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_log();
    const std::string path = fuzz_write_input("input.jpg", data, size);
    image_ptr image = import_jpeg(path.c_str());
    if (image) {
        fuzz_check_image(*image, "import_jpeg");
        fuzz_expect(image->date_code == -1 && image->time_code == -1, "a JPEG has no date or time code");
        fuzz_expect(std::strcmp(image->object_name, "[undefined]") == 0, "a JPEG has no object name");
    }
    return 0;
}
