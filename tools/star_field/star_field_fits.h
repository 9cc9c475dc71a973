// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a generated image as a FITS file.
#pragma once

#include "star_field/star_field.h"

// Writes the image to path (a literal file name, replaced if it exists) with
// BITPIX 16 (unsigned: BZERO 32768), 8, 32, -32 or -64. Integer types hold the
// pixels rounded; BITPIX 8 holds them divided by 257 with BSCALE 257, so that
// the values read back still span 0 to 65535. The header has OBJECT and
// DATE-OBS, and the truth: SF_SEED, SF_NSEED, SF_FWHM, SF_SKY and, for a
// subject, SF_X, SF_Y and SF_THETA (its orientation), and SF_MIRR (true) and
// SF_SCALE when the subject is mirrored or scaled. On failure an old file
// at path stays as it was, status is 1 and the reason went through gui_error.
void star_field_write_fits(const star_field_image& image, const char* path, int bitpix, int& status);
