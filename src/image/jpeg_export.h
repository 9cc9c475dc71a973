// Writing colour JPEG illustrations built from up to three images of one size
// (T, S and D), or, when JPEG_AS_FITS is set, a FITS file of the D image.
#pragma once

#include <string>

#include "image/image_record.h"

// Brightness factor of the three transforms of a JPEG illustration.
extern double jpeg_brightness_factor;
// Transform type of those transforms: always Log.
extern int jpeg_transform_type;

// Sets jpeg_brightness_factor until the next call.
void set_jpeg_brightness(double factor);

// Puts the module state back to its start values (tests act as a fresh process).
void jpeg_export_reset();

// The channel value at (x, y) with the locator cross drawn in: 255 along the
// marker's row and column at distances 5 to 16 from it, grey elsewhere.
int jpeg_locator_mark(int grey, int x, int y, int marker_x, int marker_y);

// Writes JPEG_PATH + name (no separator added, at most 255 characters,
// replacing any file of that name): an RGB JPEG of the S image's size at
// quality 100 with baseline tables, top row first. Each channel is chosen by
// jpeg_channel_options: zero, the Log grey level of T, S or D, or D with the
// locator cross at (marker_x, marker_y) (-999, -999 for none). With
// JPEG_AS_FITS set, hands the D image and the path to fits_make instead.
// T and D must have the S image's size. On failure, reported through
// gui_error, sets status to 1 and leaves no JPEG; never sets status to 0.
void jpeg_make(const image_record& t_image, const image_record& s_image, const image_record& d_image,
               const std::string& name, int marker_x, int marker_y, int& status);
