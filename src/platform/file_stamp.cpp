// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace {

// Takes a file's identity, size and times from one stat call, with each time folded into a single
// nanosecond count.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

file_stamp file_stamp_of(const std::string& path) {
    file_stamp stamp;
    struct stat status {};
    // The default stamp goes back here, so two failed lookups compare equal.
    if (::stat(path.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified_ns = nanoseconds(status.st_mtim);
    stamp.changed_ns = nanoseconds(status.st_ctim);
    return stamp;
}
