// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file so that a failed write never costs the file it replaces:
// the new content goes to a temporary file in the target's folder, every
// write and the close are checked, the file is synced to the disk and only
// then renamed over the target. On any failure the target stays as it was
// and the temporary file is removed. A target that is not a regular file (a
// FIFO, a device, a folder) or that is write-protected is refused before
// anything is written. The temporary file is listed for the end-signal
// handler (platform/partial_files.h), and opening removes the leftovers of
// earlier writes of the same target that were killed (stale_partial_files.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class replacing_file {
public:
    replacing_file() = default;
    ~replacing_file();  // discards an uncommitted temporary file
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;

    // Checks the target and creates the temporary file beside it. False,
    // with the reason in error(), when the target cannot be replaced.
    bool open(const std::string& target);

    // The temporary file's name.
    const std::string& temporary_path() const { return temporary_; }

    // For writers that create their file by name (a library that refuses to
    // open an existing one): removes the temporary file and calls create with
    // its name, in one step that the end-signal handler cannot come between,
    // so that no file is made after the handler has removed the listed ones.
    // create must only create the file, quickly; its result is returned.
    bool create_anew(const std::function<bool(const std::string& path)>& create);

    // The temporary file as a stream, opened for writing on first use; null
    // (with the reason) when it cannot be opened.
    FILE* stream();

    // Flushes and closes the stream (if one was used), syncs the temporary
    // file, gives it the target's permissions and renames it over the
    // target. False, with the reason, when any of that fails: the target is
    // then untouched and the temporary file gone.
    bool commit();

    // Removes the temporary file; the target stays as it was.
    void discard();

    // Why the last step failed, in words.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& reason);

    std::string target_;
    std::string temporary_;
    int slot_ = -1;  // the temporary file's place in the end-signal list
    FILE* stream_ = nullptr;
    bool target_existed_ = false;
    unsigned target_mode_ = 0;
    std::string error_;
};

// Why path cannot be replaced by a new file ("" when it can): it is not a
// regular file, it is write-protected, or its folder does not exist.
std::string replace_target_problem(const std::string& path);
