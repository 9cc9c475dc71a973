// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/picture_template.h"

// Judges an image by its clip level alone: 255 or lower brings the warning sentence, 256 or higher
// an empty string.
bool is_eight_bit_picture(const image_record& image) { return image.clip_level <= 255; }

std::string picture_template_warning(const image_record& aligned_template) {
    if (!is_eight_bit_picture(aligned_template)) return {};
    return "The template is an 8-bit picture, whose light is often stretched and not linear: its bright stars may "
           "leave false candidates.";
}
