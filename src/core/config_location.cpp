#include "core/config_location.h"

#include <sys/stat.h>

namespace {

constexpr const char* CONFIG_FILE = "tarvelox.config";

bool named(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string with_slash(std::string folder) {
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string user_configuration_folder(const char* xdg_config_home, const char* home) {
    if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return with_slash(xdg_config_home) + "tarvelox/";
    if (home != nullptr && home[0] != '\0') return with_slash(home) + ".config/tarvelox/";
    return "";
}

configuration_location locate_configuration(const char* xdg_config_home, const char* home) {
    configuration_location location;
    location.user_folder = user_configuration_folder(xdg_config_home, home);
    if (named(CONFIG_FILE)) {
        location.place = configuration_place::working_folder;
    } else if (!location.user_folder.empty() && named(location.user_folder + CONFIG_FILE)) {
        location.place = configuration_place::user_folder;
    }
    return location;
}
