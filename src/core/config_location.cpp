// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/config_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/config.h"
#include "platform/replacing_file.h"

namespace {

// Finds which folder holds tarvelox.config and can write a first one into the user's folder. The
// environment values come in as arguments, and the folder built from them serves both the search
// and, through its callers, the writing. Writing makes the folder, refuses if the name is taken,
// then commits the canonical text through a replacing_file.
constexpr const char* CONFIG_FILE = "tarvelox.config";

// lstat doesn't follow links, so a link whose target is gone still counts as present.
bool named(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// An empty folder stays empty instead of becoming the root.
std::string with_slash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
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

bool ensure_user_configuration_folder(const std::string& folder, std::string& error) {
    const std::string target = with_slash(folder);
    // Starts at 1 to pass over the root's '/'. "/home/u/.config/" makes "/home", "/home/u" and
    // "/home/u/.config" in turn, parents first; the closing '/' brings in the last one.
    for (std::size_t end = target.find('/', 1); end != std::string::npos; end = target.find('/', end + 1)) {
        const std::string part = target.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool write_user_configuration(const std::string& folder, const std::string& images_folder,
                              const std::string& output_folder, std::string& error) {
    const std::string target = with_slash(folder);
    if (!ensure_user_configuration_folder(target, error)) return false;
    const std::string path = target + CONFIG_FILE;
    // Has to come before the file is opened for replacement, so that an existing configuration is
    // kept.
    if (named(path)) {
        error = path + " exists already";
        return false;
    }
    replacing_file file;
    FILE* stream = file.open(path) ? file.stream() : nullptr;
    if (stream != nullptr) {
        // A failed write shows in the commit, which checks the stream.
        std::fputs(canonical_config_text(with_slash(images_folder), with_slash(output_folder)).c_str(), stream);
        if (file.commit()) return true;
    }
    error = path + ": " + file.error();
    return false;
}
