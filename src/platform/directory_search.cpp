// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Serves folder listings and single-path lookups through one search object. platform_find_first
// picks the kind from the pattern, and the whole result is gathered before the first entry is
// returned. platform_find_next then only moves an index through the stored entries, so a search
// keeps no folder open and does not show later changes to it.
unsigned attributes_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return DIRECTORY_ATTRIBUTE;
    if (S_ISREG(mode)) return 0;
    return DEVICE_ATTRIBUTE;
}

// The entry's type from readdir when it tells one; links and file systems
// that give no type are asked through stat, following the link. A link that
// leads nowhere reads as a plain file, whose later lookup then fails.
unsigned attributes_of_entry(DIR* folder, const dirent* item) {
    switch (item->d_type) {
        case DT_DIR: return DIRECTORY_ATTRIBUTE;
        case DT_REG: return 0;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat info;
            // Looks the name up relative to the open folder, not the working folder; the flags of
            // 0 make it follow links.
            if (fstatat(dirfd(folder), item->d_name, &info, 0) != 0) return 0;
            return attributes_of_mode(info.st_mode);
        }
        default: return DEVICE_ATTRIBUTE;
    }
}

directory_search_ptr list_folder(const std::string& folder_path) {
    DIR* folder = opendir(folder_path.c_str());
    if (folder == nullptr) return nullptr;
    auto search = std::make_unique<directory_search>();
    search->is_listing = true;
    struct stat info;
    // If this fails, device and inode stay 0 and the listing still goes on.
    if (fstat(dirfd(folder), &info) == 0) {
        search->device = info.st_dev;
        search->inode = info.st_ino;
    }
    while (const dirent* item = readdir(folder)) {
        search->entries.push_back({item->d_name, attributes_of_entry(folder, item)});
    }
    closedir(folder);
    // readdir promises no order; sorting by name makes the listing repeatable.
    std::sort(search->entries.begin(), search->entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    return search;
}

directory_search_ptr look_up_path(const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return nullptr;
    auto search = std::make_unique<directory_search>();
    std::size_t slash = path.find_last_of('/');
    // "a/b.fits" gives the name "b.fits"; a path without a slash is its own name.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    search->entries.push_back({name, attributes_of_mode(info.st_mode)});
    return search;
}

}  // namespace

directory_search_ptr platform_find_first(const std::string& pattern, directory_entry& entry) {
    directory_search_ptr search;
    if (pattern == "*") {
        search = list_folder(".");
    } else if (pattern == "/*") {
        search = list_folder("/");
    } else if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        search = list_folder(pattern.substr(0, pattern.size() - 2));
    } else {
        search = look_up_path(pattern);
    }
    if (search == nullptr) return nullptr;
    // The first entry comes through platform_find_next too, so the index already stands at 1 when
    // the caller asks for the next.
    if (platform_find_next(*search, entry) != find_result::found) return nullptr;
    return search;
}

find_result platform_find_next(directory_search& search, directory_entry& entry) {
    if (search.next >= search.entries.size()) return find_result::no_more_entries;
    entry = search.entries[search.next++];
    return find_result::found;
}

void platform_find_close(directory_search_ptr& search) { search.reset(); }
