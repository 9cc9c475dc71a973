#include "image/image_path.h"

#include "shell/config.h"
#include "shell/log.h"

bool image_full_path(const char* name, std::string& path) {
    if (name == nullptr) name = "";
    path = FITS_PATH + name;
    if (path.size() + 2 > IMAGE_PATH_SIZE) {
        if (DISPLAY_WARNINGS) {
            gui_log(format_message("*** WARNING: Filename %s%s exceeds maximum length ***\n", FITS_PATH.c_str(), name));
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
