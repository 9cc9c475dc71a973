// SPDX-License-Identifier: GPL-3.0-or-later
// Reading images from FITS and JPEG files into image records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "image/celestial_wcs.h"
#include "image/image_record.h"

struct tarvelox_settings;

// The part of the configuration that reading images uses.
struct import_settings {
    std::string fits_path;  // names are relative to it
    bool verbose = true;    // log what is read
    bool warnings = true;   // log warnings
    // An image read through its values (floating-point, 32-bit integers
    // beyond 65535, colour) keeps them beside its pixels
    // (image_record::file_values), for the window's readout and its "Save to
    // FITS"; the alignment and the command-line tools need only the pixels,
    // and skip the cost (4 bytes a pixel).
    bool keep_file_values = false;

    bool operator==(const import_settings&) const = default;
};
import_settings import_settings_of(const tarvelox_settings& settings);

// Reads the FITS file fits_path + name into a new record with its
// statistics. 8- and 16-bit grey images give their values as pixels; every
// other image (floating-point, 32- and 64-bit integers, a cube of 3 or 4
// colour planes, a Bayer mosaic named by BAYERPAT or COLORTYP) is read as
// values, a colour image as its luminance (image/colour_luminance.h), and
// mapped into the working range by the value rule (image/value_mapping.h).
// Null on failure, already reported through gui_error.
image_ptr import_fits(const char* name, const import_settings& settings);

// Reads the JPEG file at the full path into a new record with its statistics.
// Null on failure: a file that cannot be opened is reported on standard error
// only, a picture that cannot be decoded through gui_error.
image_ptr import_jpeg(const char* path);

// The OBJECT value of fits_path + name, normalised, and the observation date
// and time codes (either pointer may be null). Nothing when the name is too
// long or the file cannot be read as a FITS image.
std::optional<std::string> fits_object_peek(const char* name, const import_settings& settings, int* date_code,
                                            int* time_code);

// What the folder scan keeps of a file when it enters a list: all that
// fits_object_peek gives, the OBJECT value as written and where on the sky
// the image looks.
struct header_peek {
    std::string identifier;  // as fits_object_peek returns it
    std::string object;      // OBJECT as written (trailing blanks dropped); empty when none, and for a JPEG
    int date_code = -1;
    int time_code = -1;
    std::optional<sky_position> position;  // header_sky_position of the header; none for a JPEG
};

// The header peek of fits_path + name; nothing where fits_object_peek gives
// nothing.
std::optional<header_peek> fits_header_peek(const char* name, const import_settings& settings);

// The longest name guessed from a file name; a longer guess is cut.
constexpr std::size_t FILENAME_CANDIDATE_MAX = 255;

// The object name guessed from a file name's last component (after its last
// "/" or "\"): the first run of letters and digits, normalised, that reads
// as an NGC, UGC, MCG or IC number ("ngc1234_v.fits" gives NGC1234,
// "M51.fits" nothing). Empty when there is none.
std::string fits_filename_candidate(const char* name);

// Keeps digits and capitals, turns small letters into capitals, drops every
// other character; in place. Returns text; null is warned about when
// warnings is set, and returned.
char* fits_objfield_alphanum_strip(char* text, bool warnings);
