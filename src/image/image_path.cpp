// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_path.h"

#include <cctype>
#include <initializer_list>

#include "core/log.h"

namespace {

// Joins a folder and a file name into a path of limited length, and tells JPEG, TIFF and camera
// raw files by the path's ending alone, without opening them. The TIFF and raw tests share a
// helper that lowers the path's characters but not the extensions, so their lists must be written
// in lower case.
bool ends_in_any_case(const std::string& path, std::initializer_list<const char*> extensions) {
    for (const std::string extension : extensions) {
        if (path.size() < extension.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < extension.size(); ++i) {
            // tolower is undefined for negative values, which a plain char can hold for bytes
            // above 127.
            const unsigned char c = static_cast<unsigned char>(path[path.size() - extension.size() + i]);
            same = std::tolower(c) == extension[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

bool image_full_path(const std::string& folder, const char* name, bool warnings, std::string& path) {
    if (name == nullptr) name = "";
    path = folder + name;
    // With a limit of 1024, a path of 1022 characters passes and one of 1023 is refused.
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

bool image_path_is_tiff(const std::string& path) { return ends_in_any_case(path, {".tif", ".tiff"}); }

bool image_path_is_camera_raw(const std::string& path) {
    return ends_in_any_case(path, {".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".dng",
                                   ".orf", ".raf", ".rw2", ".pef", ".srw", ".x3f", ".3fr", ".fff", ".iiq",
                                   ".mos", ".mef", ".mrw", ".erf", ".kdc", ".dcr", ".raw", ".rwl"});
}
