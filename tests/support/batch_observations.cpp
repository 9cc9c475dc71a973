// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/batch_observations.h"

#include <fitsio.h>

#include <sstream>

#include "support/fits_fixture.h"
#include "support/temp_folder.h"

// Makes the small input files a batch test needs, one kind a valid image and the other plain text,
// and picks the warnings out of the log a run leaves behind.
void write_observation_fits(const std::filesystem::path& file, const std::string& object, const std::string& date_obs) {
    std::filesystem::create_directories(file.parent_path());
    fits_fixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.bitpix = SHORT_IMG;
    // 64 values fill the 8 x 8 frame; index 27 below is column 3 of row 3, counted from 0.
    fixture.values.assign(64, 500.0);
    fixture.values[27] = 4000.0;  // one bright pixel, so that the image is not flat
    if (!object.empty()) fixture.text_keys.emplace_back("OBJECT", object);
    if (!date_obs.empty()) fixture.text_keys.emplace_back("DATE-OBS", date_obs);
    write_fits_fixture(file.string(), fixture);
}

void write_unreadable_file(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    write_text_file(file, "this is not a FITS image\n");
}

// Searching backwards from position 0 matches the prefix only at the start of a line. getline
// drops the newline, so it is put back on each line kept.
std::vector<std::string> logged_warnings(const std::filesystem::path& folder) {
    std::istringstream log(read_text_file(folder / "tarvelox.log"));
    std::vector<std::string> warnings;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("*** WARNING: ", 0) == 0) warnings.push_back(line + "\n");
    }
    return warnings;
}
