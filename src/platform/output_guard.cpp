// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_guard.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/path_parts.h"
#include "platform/regular_file.h"

namespace {

// The real path (every link and ".." resolved) of an existing name; empty
// when it cannot be had.
std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.empty() ? "." : path.c_str(), resolved) == nullptr) return "";
    return resolved;
}

// Where a write to target lands: the file its links lead to, or for a new
// name (or a link that leads nowhere, which the writer replaces itself) the
// name in its folder's real path. Empty when the folder cannot be had.
std::string landing_path(const std::string& target) {
    std::string resolved = real_path(target);
    if (!resolved.empty()) return resolved;
    const std::string folder = real_path(folder_of(target));
    if (folder.empty()) return "";
    return folder == "/" ? "/" + base_of(target) : folder + "/" + base_of(target);
}

bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool is_regular(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

output_verdict output_check(const std::string& target, const output_guard& guard) {
    // No name, or a folder: nothing to guard, and the writer refuses it.
    struct stat status {};
    if (target.empty() || (::stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) return {};
    for (const std::string& observation : guard.observations) {
        if (same_file(target, observation)) return {output_risk::observation, "it is an observation of this night"};
    }
    const std::string landing = landing_path(target);
    const std::string folder = real_path(guard.output_folder.empty() ? folder_of(target) : guard.output_folder);
    if (!landing.empty() && !folder.empty() && !inside(landing, folder)) {
        return {output_risk::outside_link, "it leads outside " + folder + " (to " + landing + ")"};
    }
    if (guard.images_folder && is_regular(target)) {
        const std::string images = real_path(*guard.images_folder);
        if (!images.empty() && !landing.empty() && inside(landing, images) && looks_like_image_file(landing)) {
            return {output_risk::image, "it is an image under FITS_PATH " + images};
        }
    }
    return {};
}

std::string output_refusal(const std::string& target, const output_guard& guard) {
    return output_check(target, guard).reason;
}
