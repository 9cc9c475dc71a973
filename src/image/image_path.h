// SPDX-License-Identifier: GPL-3.0-or-later
// The full path of an image named relative to its folder (FITS_PATH), and its kind.
#pragma once

#include <cstddef>
#include <string>

// Full paths are built in buffers of this many characters: the folder plus the
// name plus 2 must not exceed it.
constexpr std::size_t IMAGE_PATH_SIZE = 1024;

// Sets path to folder followed directly by name. When that is too long,
// logs the over-long warning (if warnings is set) and returns false. A null
// name counts as empty.
bool image_full_path(const std::string& folder, const char* name, bool warnings, std::string& path);

// True when the path ends in ".jpg", ".JPG", ".jpeg" or ".JPEG" (exactly
// these forms: ".Jpg" is read as FITS).
bool image_path_is_jpeg(const std::string& path);

// True when the path ends in ".tif" or ".tiff", in any case.
bool image_path_is_tiff(const std::string& path);

// True when the path ends in the extension of a camera's raw frame, in any
// case: .cr2 .cr3 .crw .nef .nrw .arw .srf .sr2 .dng .orf .raf .rw2 .pef
// .srw .x3f .3fr .fff .iiq .mos .mef .mrw .erf .kdc .dcr .raw .rwl.
bool image_path_is_camera_raw(const std::string& path);
