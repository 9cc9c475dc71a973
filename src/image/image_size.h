// SPDX-License-Identifier: GPL-3.0-or-later
// How many pixels an image file holds, from its header alone: what the
// night needs to share memory among its pairs before it reads them.
#pragma once

#include <cstdint>
#include <string>

// The pixels (width x height) of the FITS image at path; -1 when the header
// cannot be read, and for a JPEG (whose size the importer checks itself).
std::int64_t image_pixel_count(const std::string& path);
