// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of every image record an importer gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image_record.h"

// Size and pixel count agree, every pixel is valid or BLANK_VALUE, the
// minimum and maximum are those of the valid pixels (the minimum never above
// 9999) and the object name is terminated.
void fuzz_check_image(const image_record& image, const std::string& origin);

// One run of a reader chosen by the file name's extension: the input written
// under FITS_PATH as name, read by import_fits and peeked by the folder
// scan's fits_object_peek; the image checked as above (origin names the
// reader) and the peek found to agree with the import on the date and time.
int fuzz_import_by_name(const char* name, const char* origin, const std::uint8_t* data, std::size_t size);
