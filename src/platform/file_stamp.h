// SPDX-License-Identifier: GPL-3.0-or-later
// What identifies a file's present content without reading it: which file
// the path leads to, its size and its modification time. A file written
// again, replaced or removed gets another stamp.
#pragma once

#include <cstdint>
#include <string>

struct file_stamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since the epoch
    std::int64_t changed_ns = 0;   // status change, nanoseconds since the epoch

    bool operator==(const file_stamp&) const = default;
};

// The stamp of the file the path leads to (links followed); one that does
// not exist, or cannot be looked at, has exists false.
file_stamp file_stamp_of(const std::string& path);
