// SPDX-License-Identifier: GPL-3.0-or-later
// Where Tarvelox takes tarvelox.config from at start-up: the working folder
// first, then the user's configuration folder of the XDG base directories.
#pragma once

#include <string>

// The user's configuration folder, ending in '/': XDG_CONFIG_HOME/tarvelox/
// when XDG_CONFIG_HOME is an absolute path (a relative or empty one is
// ignored, as the XDG base directory rules say), else HOME/.config/tarvelox/;
// empty when neither names a folder. Null stands for an unset variable.
std::string user_configuration_folder(const char* xdg_config_home, const char* home);

enum class configuration_place {
    working_folder,  // the working folder holds a tarvelox.config
    user_folder,     // only the user's configuration folder holds one
    none,            // neither does
};

struct configuration_location {
    configuration_place place = configuration_place::none;
    // The user's configuration folder (user_configuration_folder), where a
    // configuration is read from or may be written; empty when there is none.
    std::string user_folder;
};

// Looks for tarvelox.config in the working folder, then in the user's
// configuration folder. Anything of that name counts, a folder or a broken
// link too: configure then says what is wrong with it, as it always has.
configuration_location locate_configuration(const char* xdg_config_home, const char* home);

// Makes folder and its missing parents, each with mode 0700 (as the XDG
// rules ask). True when it is there; else false, with the reason in error.
bool ensure_user_configuration_folder(const std::string& folder, std::string& error);

// Writes the canonical tarvelox.config (as tarvelox-write-config prints it)
// into folder, making it first (ensure_user_configuration_folder).
// images_folder and output_folder become FITS_PATH and JPEG_PATH, each with
// a '/' at its end. An existing tarvelox.config there is
// never replaced. False, with the reason in error, when nothing was written.
bool write_user_configuration(const std::string& folder, const std::string& images_folder,
                              const std::string& output_folder, std::string& error);
