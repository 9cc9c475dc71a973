// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "batch/filename_cleaner.h"
#include "image/image_path.h"
#include "image/import.h"
#include "platform/file_stamp.h"
#include "platform/directory_search.h"
#include "platform/regular_file.h"

namespace {

// Two parts with one separator between them; an empty part adds none, so a
// relative name never gains a root, and a first part that already ends in a
// separator (a folder chosen in the file dialog) gets no second one.
std::string join_names(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    if (first.back() == NAME_SEPARATOR) return first + second;
    return first + NAME_SEPARATOR + second;
}

// The folder read from and name: an empty folder means the working folder, never the root.
std::string fits_path_join(const import_settings& reading, const std::string& name) {
    return join_names(reading.fits_path, name);
}

bool has_control_character(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (is_name_control_character(*c)) return true;
    }
    return false;
}

bool path_too_long(const std::string& prefix, const char* name) {
    return prefix.size() + std::strlen(name) + 2 > BATCH_PATH_LIMIT;
}

// The folder test, also giving the attributes of what was found.
int directory_test(const char* name, const import_settings& reading, unsigned& attributes) {
    attributes = 0;
    if (name == nullptr) return 2;
    if (path_too_long(reading.fits_path, name)) {
        batch_warn(reading.warnings, "*** WARNING: Filename %s%s exceeds maximum length ***\n",
                   reading.fits_path.c_str(), name);
        return 2;
    }
    const std::string path = filelist_cleaned_filename(fits_path_join(reading, name).c_str());
    directory_entry entry;
    directory_search_ptr search = platform_find_first(path, entry);
    if (search == nullptr) {
        batch_warn(reading.warnings, "*** WARNING: filelist_directorytest() could not open %s ***\n", path.c_str());
        return 2;
    }
    platform_find_close(search);
    attributes = entry.attributes;
    return (attributes & DIRECTORY_ATTRIBUTE) != 0 ? 1 : 0;
}

// A real folder, however many links lead to it.
struct folder_identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const folder_identity&) const = default;
    bool operator<(const folder_identity& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// What one scan has seen: the folders on the path to the one being scanned,
// every folder entered so far, how many were reached again by another way,
// and (when asked) the entries left out because they could not be read.
struct scan_state {
    std::vector<folder_identity> ancestors;
    std::set<folder_identity> entered;
    int duplicates = 0;
    std::vector<scan_skip>* skipped = nullptr;
    const import_settings* reading = nullptr;  // the folder names are relative to, and whether to warn
};

void record_skip(scan_state& scan, const char* name, const std::string& reason) {
    if (scan.skipped != nullptr) scan.skipped->push_back({name, reason});
}

// Why a file that was not read as an image was left out, or "" for a
// readable file that is no image (it is no observation).
std::string unread_file_reason(const std::string& path) {
    std::string why;
    FILE* file = open_regular_for_reading(path, "rb", &why);
    if (file == nullptr) return "it cannot be read: " + why;
    std::fclose(file);
    return looks_like_image_file(path) ? "it cannot be read as an image" : "";
}

// Why a folder cannot be listed, in words.
std::string unopened_folder_reason(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::string("it cannot be looked up: ") + std::strerror(errno);
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return std::string("the folder cannot be opened: ") + std::strerror(errno);
    ::closedir(folder);
    return "the folder cannot be opened";
}

void append_file(filelist_entry*& head, const char* name, int& count, scan_state& scan) {
    const import_settings& reading = *scan.reading;
    auto entry = std::make_unique<filelist_entry>();
    entry->filename = name;
    std::optional<header_peek> peeked = fits_header_peek(name, reading);
    if (!peeked) {
        batch_warn(reading.warnings,
                   "*** WARNING: filelist_append NULL image identifier returned.\n  (file %s%s: not read as an image, "
                   "left out of the list)\n",
                   reading.fits_path.c_str(), name);
        const std::string reason = unread_file_reason(fits_path_join(reading, name));
        if (!reason.empty()) record_skip(scan, name, reason);
        return;
    }
    entry->identifier = std::move(peeked->identifier);
    entry->object = std::move(peeked->object);
    entry->date_code = peeked->date_code;
    entry->time_code = peeked->time_code;
    entry->position = peeked->position;
    std::string path;
    if (image_full_path(reading.fits_path, name, false, path)) {
        const file_stamp stamp = file_stamp_of(path);
        entry->file_known = stamp.exists;
        entry->device = stamp.device;
        entry->inode = stamp.inode;
    }
    filelist_link_last(head, entry.release(), count);
}


void append_name(filelist_entry*& head, const char* name, int& count, scan_state& scan);

void append_folder(filelist_entry*& head, const char* name, int& count, scan_state& scan) {
    const import_settings& reading = *scan.reading;
    if (path_too_long(reading.fits_path, name)) {
        batch_warn(reading.warnings, "*** WARNING: Filename %s%s exceeds maximum length ***\n",
                   reading.fits_path.c_str(), name);
        record_skip(scan, name, "its name is too long");
        return;
    }
    const std::string pattern = filelist_cleaned_filename(join_names(fits_path_join(reading, name), "*").c_str());
    directory_entry entry;
    directory_search_ptr search = platform_find_first(pattern, entry);
    if (search == nullptr) {
        batch_warn(reading.warnings, "*** WARNING: filelist_append() could not open %s ***\n", pattern.c_str());
        record_skip(scan, name,
                    unopened_folder_reason(filelist_cleaned_filename(fits_path_join(reading, name).c_str())));
        return;
    }
    // A link back to a folder of the current path would make the scan endless.
    const folder_identity folder{search->device, search->inode};
    for (const folder_identity& ancestor : scan.ancestors) {
        if (ancestor == folder) {
            batch_warn(reading.warnings,
                       "*** WARNING: filelist_append() skips %s: it leads back into a folder being scanned ***\n",
                       name);
            platform_find_close(search);
            return;
        }
    }
    // Links that fan out reach one folder by many ways (two links to one
    // night, or every level of a tree linked twice): each real folder is
    // scanned once, and its files listed once.
    if (!scan.entered.insert(folder).second) {
        ++scan.duplicates;
        platform_find_close(search);
        return;
    }
    scan.ancestors.push_back(folder);
    const std::size_t name_length = std::strlen(name);
    do {
        if (entry.name == "." || entry.name == "..") continue;
        // An over-long name is left out alone; the rest of the folder is still scanned.
        if (name_length + entry.name.size() + 2 > BATCH_PATH_LIMIT) {
            batch_warn(reading.warnings, "*** WARNING: Filename exceeds maximum length ***\n");
            record_skip(scan, join_names(name, entry.name).c_str(), "its name is too long");
            continue;
        }
        const std::string child = join_names(name, entry.name);
        append_name(head, child.c_str(), count, scan);
    } while (platform_find_next(*search, entry) == find_result::found);
    platform_find_close(search);
    scan.ancestors.pop_back();
}

void append_name(filelist_entry*& head, const char* name, int& count, scan_state& scan) {
    const import_settings& reading = *scan.reading;
    if (name == nullptr) {
        batch_warn(reading.warnings, "*** WARNING: filelist_append passed NULL filename.\n");
        return;
    }
    // The cleaner ends a name at a control character, so such a name would
    // stand for another file or folder.
    if (has_control_character(name)) {
        std::string shown = name;
        std::replace_if(shown.begin(), shown.end(), is_name_control_character, '?');
        batch_warn(reading.warnings,
                   "*** WARNING: filelist_append() skips %s%s: its name holds a control character ***\n",
                   reading.fits_path.c_str(), shown.c_str());
        record_skip(scan, shown.c_str(), "its name holds a control character");
        return;
    }
    unsigned attributes = 0;
    if (directory_test(name, reading, attributes) == 0) {
        // Opening a pipe or a device could wait for ever.
        if ((attributes & DEVICE_ATTRIBUTE) != 0) {
            batch_warn(reading.warnings, "*** WARNING: filelist_append() skips %s%s: it is not a regular file ***\n",
                       reading.fits_path.c_str(), name);
            record_skip(scan, name, "it is not a regular file (a FIFO, device or socket)");
            return;
        }
        append_file(head, name, count, scan);
        return;
    }
    // A folder, or a name that failed the test: it is tried as a folder and
    // reported there.
    append_folder(head, name, count, scan);
}

}  // namespace

void filelist_append(filelist_entry*& head, const char* name, int& count, const import_settings& reading) {
    std::vector<scan_skip> ignored;
    filelist_append(head, name, count, reading, ignored);
}

void filelist_append(filelist_entry*& head, const char* name, int& count, const import_settings& reading,
                     std::vector<scan_skip>& skipped) {
    scan_state scan;
    scan.skipped = &skipped;
    scan.reading = &reading;
    append_name(head, name, count, scan);
    if (scan.duplicates > 0) {
        batch_warn(reading.warnings,
                   "*** WARNING: filelist_append() scanned each folder under %s once: %d more ways to folders "
                   "already scanned (links) were skipped ***\n",
                   name, scan.duplicates);
    }
}

int filelist_directorytest(const char* name, const import_settings& reading) {
    unsigned attributes = 0;
    return directory_test(name, reading, attributes);
}
