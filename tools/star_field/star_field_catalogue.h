// SPDX-License-Identifier: GPL-3.0-or-later
// The truth about a generated image as a comma-separated text file.
#pragma once

#include "star_field/star_field.h"

// Writes, after two comment lines (the image and its orientation X, Y and
// theta, then mirrored=1 and scale= when they apply), the header "kind,id,x,y,template_x,template_y,peak,flux" and one row
// per star (brightest first), then the galaxy, the supernova and the hot
// pixels when present. x and y are in this image, template_x and template_y
// in the template; fields that do not apply are empty. On failure an old file
// at path stays as it was, status is 1 and the reason went through gui_error.
void star_field_write_catalogue(const star_field_image& image, const char* path, int& status);
