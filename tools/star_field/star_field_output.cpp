// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/star_field_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
// Atomic, so that threads asking at once draw different numbers; the process id in the name keeps
// two processes apart.
std::atomic<unsigned> partial_counter{0};
}  // namespace

std::string star_field_partial_name(const std::string& path) {
    for (;;) {
        // For "a.fits" in process 812 the first name is "a.fits.partial-812-1". Only a suffix is
        // added, so the file shares the target's folder and the later rename need not cross file
        // systems.
        std::string name = path + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(++partial_counter);
        if (access(name.c_str(), F_OK) != 0) return name;
    }
}

FILE* star_field_open_partial(const std::string& path, std::string& partial) {
    for (;;) {
        partial = star_field_partial_name(path);
        // O_EXCL makes the check and the creation one step: a name taken meanwhile gives EEXIST,
        // never a shared file.
        const int descriptor = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            FILE* file = fdopen(descriptor, "wb");
            if (file == nullptr) {
                // close and unlink may overwrite errno, and the caller needs the reason fdopen
                // failed.
                const int saved = errno;
                close(descriptor);
                unlink(partial.c_str());
                errno = saved;
            }
            return file;
        }
        if (errno != EEXIST) return nullptr;  // taken since the check: try another name
    }
}

bool star_field_commit_partial(const std::string& partial, const std::string& path) {
    if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
    const int saved = errno;
    unlink(partial.c_str());
    errno = saved;
    return false;
}
