// SPDX-License-Identifier: GPL-3.0-or-later
// An advisory lock between processes (flock) on a lock file of its own, so
// that programs which read, change and write back one file do so one at a
// time. The lock is on a separate file because the file it guards is
// replaced by rename: a lock on the old file would not hold the new one.
// The lock file is made when missing and left in place; the system drops the
// lock when the holder ends, however it ends.
#pragma once

#include <string>

class file_lock {
public:
    // Takes the lock on the file at path (made when missing), waiting up to
    // wait_seconds while another process holds it. held() tells whether it
    // was had; error() why not.
    file_lock(const std::string& path, double wait_seconds);
    ~file_lock();  // lets the lock go
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    bool held() const { return descriptor_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int descriptor_ = -1;
    std::string error_;
};

// The lock file that guards the file at path: ".NAME.lock" in its folder.
std::string lock_file_for(const std::string& path);
