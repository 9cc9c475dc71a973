// Reading images from FITS and JPEG files into image records.
#pragma once

#include <optional>
#include <string>

#include "image/image_record.h"

// Reads the FITS file FITS_PATH + name into a new record with its statistics.
// Null on failure, already reported through gui_error.
image_ptr import_fits(const char* name);

// Reads the JPEG file at the full path into a new record. Null on failure,
// already reported through gui_error.
image_ptr import_jpeg(const char* path);

// The OBJECT value of FITS_PATH + name, normalised, and the observation date
// and time codes (either pointer may be null). Nothing when the name is too
// long or the file cannot be read as a FITS image.
std::optional<std::string> fits_object_peek(const char* name, int* date_code, int* time_code);

// Keeps digits and capitals, turns small letters into capitals, drops every
// other character; in place. Returns text (null for null).
char* fits_objfield_alphanum_strip(char* text);
