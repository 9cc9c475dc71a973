// SPDX-License-Identifier: GPL-3.0-or-later
// Writing colour JPEG illustrations built from up to three images of one size
// (T, S and D), or, when asked to, a FITS file of the D image.
#pragma once

#include <string>

#include "core/config.h"
#include "image/display_transform.h"
#include "image/image_record.h"
#include "image/rgb_picture.h"

// The brightness factor that the window last set for a JPEG illustration.
extern double jpeg_brightness_factor;
// Transform type of those transforms: always Log.
extern int jpeg_transform_type;

// Sets jpeg_brightness_factor until the next call.
void set_jpeg_brightness(double factor);

struct tarvelox_settings;

// How an illustration is written.
struct jpeg_options {
    std::string folder;  // JPEG_PATH: the name is appended to it
    int channels[3] = {JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO};  // red, green, blue
    bool as_fits = false;       // write the D image as FITS instead
    double brightness = 1.0;    // factor of the three transforms
    int transform_type = TRANSFORM_LOG;  // their display transform type (Log unless saved as shown)
    bool fits_verbose = true;   // the FITS writer's log lines
};

// The options of the settings (JPEG_PATH, the channels, JPEG_AS_FITS, the
// FITS verbosity) at the given brightness.
jpeg_options jpeg_options_of(const tarvelox_settings& settings, double brightness);

// Puts the module state back to its start values (tests act as a fresh process).
void jpeg_export_reset();

// The channel value at (x, y) with the locator cross drawn in: 255 along the
// marker's row and column at distances 5 to 16 from it, grey elsewhere.
int jpeg_locator_mark(int grey, int x, int y, int marker_x, int marker_y);

// Writes options.folder + name (no separator added, at most 255 characters,
// replacing any file of that name): an RGB JPEG of the S image's size at
// quality 100 with baseline tables, top row first. Each channel is chosen by
// options.channels: zero, the grey level of T, S or D through options.transform_type, or D with the
// locator cross at (marker_x, marker_y) (-999, -999 for none). With as_fits
// set, hands the D image and the path to fits_make instead.
// T and D must have the S image's size. On failure, reported through
// gui_error, sets status to 1 and leaves no JPEG; never sets status to 0.
void jpeg_make(const image_record& t_image, const image_record& s_image, const image_record& d_image,
               const jpeg_options& options, const std::string& name, int marker_x, int marker_y, int& status);

// Writes the picture to path (at most 255 characters, replacing any file of
// that name) as jpeg_make writes its JPEG: RGB, quality 100 with baseline
// tables, top row first. On failure, reported through gui_error in
// jpeg_make's words, sets status to 1 and leaves no JPEG.
void jpeg_write_picture(const rgb_picture& picture, const std::string& path, int& status);
