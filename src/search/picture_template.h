// SPDX-License-Identifier: GPL-3.0-or-later
// A template that is an 8-bit picture (a JPEG, an 8-bit FITS or TIFF): its
// light is often stretched for display and no longer linear, so no kernel
// and brightness match make its bright stars cancel, and each leaves false
// candidates. The search goes on and says so.
#pragma once

#include <string>

#include "image/image_record.h"

// True when the image clips at 8 bits (clip_level 255 or below).
bool is_eight_bit_picture(const image_record& image);

// The one sentence the search's log, the window's status line and the
// night's report carry for such a template; empty for any other.
std::string picture_template_warning(const image_record& aligned_template);
