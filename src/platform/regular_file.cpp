/*
 * Opens the path first and examines the open descriptor afterwards, so the file that was checked
 * is the very one read, even if the name is pointed elsewhere in between.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

FILE* open_regular_for_reading(const std::string& path, const char* mode, std::string* why) {
    auto refuse = [why](const std::string& reason) -> FILE* {
        if (why != nullptr) *why = reason;
        return nullptr;
    };
    // Without blocking, so that a FIFO with no writer does not hold us up.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return refuse(std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return refuse(S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file (a FIFO, device or socket)");
    }
    // The flag was needed only for the open; clearing it lets the stream read in the ordinary way.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(descriptor, mode);
    if (file == nullptr) {
        // Kept before the close, which may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return refuse(std::strerror(error));
    }
    // The stream now owns the descriptor, so the caller's fclose closes both.
    return file;
}
