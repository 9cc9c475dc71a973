// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stale_partial_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

namespace {

// Used both to make the names and to recognise them, so the sweep finds just what the pattern
// produces.
constexpr const char* PARTIAL_MARK = ".partial-";
constexpr std::size_t MKSTEMP_LETTERS = 6;  // what mkstemp puts in place of XXXXXX: letters and digits

bool is_partial_of(const std::string& entry, const std::string& prefix) {
    // The exact length comes first: for "a.fits", ".a.fits.partial-Ab12Cd" can match, while a
    // longer or shorter ending cannot.
    if (entry.size() != prefix.size() + MKSTEMP_LETTERS || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    }
    return true;
}

}  // namespace

// The file lies in the target's own folder because rename cannot cross file systems.
std::string partial_file_pattern(const std::string& folder, const std::string& name) {
    return folder + "/." + name + PARTIAL_MARK + std::string(MKSTEMP_LETTERS, 'X');
}

int remove_stale_partial_files(const std::string& folder, const std::string& name) {
    DIR* listing = ::opendir(folder.c_str());
    // A folder that cannot be listed only means that nothing is swept; the write itself can go on.
    if (listing == nullptr) return 0;
    const std::string prefix = "." + name + PARTIAL_MARK;
    // Ten minutes become 600 seconds here.
    const std::time_t limit = std::time(nullptr) - std::chrono::seconds(STALE_PARTIAL_AGE).count();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_partial_of(entry->d_name, prefix)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        // lstat: a link of that name is not one of these files.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
        // A file exactly 600 seconds old stays, as does one dated in the future.
        if (status.st_mtime >= limit) continue;
        // Another writer may have swept the same file first; only files removed by this call
        // count.
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}
