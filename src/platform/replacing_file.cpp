// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/partial_files.h"
#include "platform/path_parts.h"
#include "platform/stale_partial_files.h"

namespace {

// The file a link leads to, so that the link stays a link and the file it
// names is the one replaced; the path itself when it is no link.
std::string resolved_target(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and never report one.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// The process's file creation mask, read without changing it.
mode_t current_umask() {
    // umask(2) can tell the mask only by setting another, which files created by other threads in
    // that moment would get.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number follows the six characters of "Umask:" and is octal; strtoul skips the blanks
        // before it, so "0022" is read as octal 22.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used when the mask cannot be read; a new file then gets 0666 & ~022 = 0644.
    return 022;
}

}  // namespace

std::string replace_target_problem(const std::string& path) {
    if (path.empty()) return "no file name given";
    const std::string target = resolved_target(path);
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return "it is a folder";
        if (!S_ISREG(status.st_mode)) return "it is not a regular file (a FIFO, device or socket)";
        // The mode bits and not access(): the superuser may write anything,
        // but a protected file was protected by its owner on purpose.
        if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "it is write-protected";
        return "";
    }
    // Only a missing file may go on as a new target; other failures, such as a folder that may not
    // be searched, are reported as they are.
    if (errno != ENOENT) return std::strerror(errno);
    struct stat folder {};
    if (::stat(folder_of(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return "its folder does not exist";
    return "";
}

replacing_file::~replacing_file() { discard(); }

// Leaves error_ set after the clean-up, since discard does not touch it.
bool replacing_file::fail(const std::string& reason) {
    error_ = reason;
    discard();
    return false;
}

bool replacing_file::open(const std::string& target) {
    // An object used again first drops the temporary file of a write that was not committed.
    discard();
    error_.clear();
    const std::string problem = replace_target_problem(target);
    if (!problem.empty()) {
        error_ = problem;
        return false;
    }
    target_ = resolved_target(target);
    struct stat status {};
    target_existed_ = ::stat(target_.c_str(), &status) == 0;
    // 07777 keeps the permission, set-id and sticky bits and drops the file type. The mode is only
    // noted here and applied in commit, because mkstemp creates its file with 0600.
    target_mode_ = target_existed_ ? (status.st_mode & 07777) : (0666 & ~current_umask());
    remove_stale_partial_files(folder_of(target_), base_of(target_));
    // Not const: mkstemp writes the name it made over the X's, and that name is kept below.
    std::string name = partial_file_pattern(folder_of(target_), base_of(target_));
    const listed_partial_file created = create_listed_partial_file(name);
    if (created.descriptor < 0) return fail(std::string("cannot create a file in its folder: ") + std::strerror(errno));
    ::close(created.descriptor);
    // From here a non-empty temporary_ means that there is a file to write, commit or remove; the
    // other methods go by it.
    temporary_ = name;
    slot_ = created.slot;
    return true;
}

FILE* replacing_file::stream() {
    if (stream_ == nullptr && !temporary_.empty()) {
        // "r+": the file mkstemp made, never one made anew by name, which
        // could outlive the end-signal handler's sweep.
        stream_ = std::fopen(temporary_.c_str(), "r+b");
        if (stream_ == nullptr) error_ = std::strerror(errno);
    }
    return stream_;
}

bool replacing_file::create_anew(const std::function<bool(const std::string& path)>& create) {
    if (temporary_.empty()) return false;
    // create runs while the list lock is held, so it must not call anything that takes that lock,
    // such as open, commit or discard of a replacing_file: the thread would wait for itself. A
    // stream opened earlier would still lead to the removed file.
    return recreate_listed_partial_file(temporary_, [&] { return create(temporary_); });
}

bool replacing_file::commit() {
    // An earlier reason, such as a stream that could not be opened, is kept in preference to the
    // general one.
    if (temporary_.empty()) return fail(error_.empty() ? "nothing was written" : error_);
    if (stream_ != nullptr) {
        FILE* stream = stream_;
        // Cleared before the close, so that the discard inside fail cannot close the stream a
        // second time.
        stream_ = nullptr;
        // ferror also catches a write that failed earlier, even when this last flush succeeds.
        const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
        const int flush_errno = errno;
        // The flush only hands the data to the kernel. It must be on the disk before the rename,
        // or a crash could leave the target's name on an incomplete file.
        const bool synced = flushed && ::fsync(fileno(stream)) == 0;
        const int sync_errno = errno;
        const bool closed = std::fclose(stream) == 0;
        if (!flushed) return fail(std::strerror(flush_errno));
        if (!synced) return fail(std::strerror(sync_errno));
        if (!closed) return fail(std::strerror(errno));
    } else {
        // The content was written through some other handle, by name; fsync works on the file, so
        // a descriptor opened just for this will do.
        const int descriptor = ::open(temporary_.c_str(), O_RDONLY);
        if (descriptor < 0) return fail(std::strerror(errno));
        const bool synced = ::fsync(descriptor) == 0;
        const int sync_errno = errno;
        ::close(descriptor);
        if (!synced) return fail(std::strerror(sync_errno));
    }
    // Before the rename, so that the target never appears with mkstemp's narrower mode.
    if (::chmod(temporary_.c_str(), static_cast<mode_t>(target_mode_)) != 0) return fail(std::strerror(errno));
    // When the rename fails the file is still listed, and fail removes it and frees its slot.
    if (!rename_listed_partial_file(slot_, temporary_, target_)) return fail(std::strerror(errno));
    // Nothing is left to discard now, so the destructor will not unlink a name that is no longer
    // ours.
    temporary_.clear();
    slot_ = -1;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY);
    // Done as far as possible: the target is already replaced, so a failure here does not change
    // the result.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void replacing_file::discard() {
    if (stream_ != nullptr) {
        // The result of the close does not matter, as the content is thrown away.
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        remove_listed_partial_file(slot_, temporary_);
        temporary_.clear();
        slot_ = -1;
    }
}
