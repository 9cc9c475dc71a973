/*
 * Joins folder and name under a length limit, and tells JPEG paths by their ending.
 */
#include "image/image_path.h"

#include "core/log.h"

bool image_full_path(const std::string& folder, const char* name, bool warnings, std::string& path) {
    if (name == nullptr) name = "";
    path = folder + name;
    // With a limit of 1024, 1022 characters pass and 1023 fail, leaving the caller's path empty.
    if (path.size() + 2 > IMAGE_PATH_SIZE) {
        if (warnings) {
            gui_log(format_message("*** WARNING: Filename %s%s exceeds maximum length ***\n", folder.c_str(), name));
        }
        path.clear();
        return false;
    }
    return true;
}

bool image_path_is_jpeg(const std::string& path) {
    for (const char* extension : {".jpg", ".JPG", ".jpeg", ".JPEG"}) {
        if (path.ends_with(extension)) return true;
    }
    return false;
}
