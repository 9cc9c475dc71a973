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
