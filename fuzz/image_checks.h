// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of every image record an importer gives.
#pragma once

#include <string>

#include "image/image_record.h"

// Size and pixel count agree, every pixel is valid or BLANK_VALUE, the
// minimum and maximum are those of the valid pixels (the minimum never above
// 9999) and the object name is terminated.
void fuzz_check_image(const image_record& image, const std::string& origin);
