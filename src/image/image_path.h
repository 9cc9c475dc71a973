// The full path of an image named relative to FITS_PATH, and its kind.
#pragma once

#include <cstddef>
#include <string>

// Full paths are built in buffers of this many characters: FITS_PATH plus the
// name plus 2 must not exceed it.
constexpr std::size_t IMAGE_PATH_SIZE = 1024;

// Sets path to FITS_PATH followed directly by name. When that is too long,
// logs the over-long warning (if DISPLAY_WARNINGS is set) and returns false.
// A null name counts as empty.
bool image_full_path(const char* name, std::string& path);

// True when the path ends in ".jpg", ".JPG", ".jpeg" or ".JPEG" (exactly
// these forms: ".Jpg" is read as FITS).
bool image_path_is_jpeg(const std::string& path);
