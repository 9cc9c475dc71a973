// SPDX-License-Identifier: GPL-3.0-or-later
// Small observation files for the batch controller's tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Writes a small FITS image with the OBJECT and DATE-OBS keys given (an empty
// text leaves that key out), making the folders on the way.
void write_observation_fits(const std::filesystem::path& file, const std::string& object, const std::string& date_obs);

// Writes a file that is not a FITS image, making the folders on the way.
void write_unreadable_file(const std::filesystem::path& file);

// The lines of tarvelox.log in folder that begin with "*** WARNING: ".
std::vector<std::string> logged_warnings(const std::filesystem::path& folder);
