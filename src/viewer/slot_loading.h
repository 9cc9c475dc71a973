// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the two file slots: a file read and combed for hot pixels (or
// taken from the look-ahead when it read this very file), and what a load
// does to the slots of the pair that was on show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "align/alignment_settings.h"
#include "align/source_list.h"
#include "viewer/viewer_state.h"
#include "image/import.h"
#include "platform/file_stamp.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

constexpr std::size_t SLOT_FILENAME_LIMIT = 1023;
constexpr std::size_t SLOT_OBJECT_NAME_LIMIT = 255;

// A file slot's image as loading makes it: read, then combed for hot pixels
// with its own seeing (the comb itself follows FITS_COMB_HOTPIXELS), with
// what the comb changed so that the image as read can be had back for the
// alignment, which combs by its own rule.
struct loaded_image {
    std::string name;
    file_stamp stamp;
    std::string object_name;
    image_ptr image;
    std::vector<pixel_change> comb;
};

// How the window reads its images: by the settings in force, a
// floating-point image keeping the file's values for the readout.
import_settings window_reading();

// Reads and combs the file name (relative to the reading's FITS_PATH); an
// empty name reads nothing. Off the GUI thread too.
loaded_image load_image_file(const std::string& name, const import_settings& reading,
                             const alignment_settings& settings);

// The image of a file slot as it was read, before the comb; copied into
// spare when given (its buffer is reused when large enough).
image_ptr image_as_read(const image_record& image, const std::vector<pixel_change>& comb, image_ptr spare = nullptr);

// How a load reports a file it could not read: in the status line and the
// caption only (stepping through a night), or with a dialog too (a file the
// user opened).
enum class load_reporting { status_line, dialogs };

// Sets slot_filename[slot], cut to its 1023-character limit.
void set_slot_filename(viewer_state& viewer, int slot, const std::string& name);

// Puts the file named in slot_filename[n] into file slot n, from the
// look-ahead when it read this very file under the settings now in force;
// the slot's picture and the alignment are left to the caller.
void load_into_slot(tarvelox_app& app, int n, load_reporting reporting);

// Loads the file named in slot_filename[n] (n is 0 or 1) into slot n. The
// aligned template, matched template and difference of the pair that was on
// show go; when the aligned slot or the Result is on show, it is made anew.
void load_slot(tarvelox_app& app, int n, load_reporting reporting);
