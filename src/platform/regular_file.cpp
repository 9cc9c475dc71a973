// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

// Tells regular files from other paths, opens them for reading and recognises images. The opener
// checks the descriptor it already holds, not the path a second time, so the file tested is the
// file read. The image test goes by the name first, and reads the opening bytes through that same
// opener only when no ending matches.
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
    // Only the open had to be non-blocking; the other status flags are kept as they were.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(descriptor, mode);
    if (file == nullptr) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return refuse(std::strerror(error));
    }
    return file;
}

namespace {

// Only text is folded to lower case, so end must be given in lower case.
bool ends_with_lower(const std::string& text, const char* end) {
    const std::size_t length = std::strlen(end);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + i])) != end[i]) return false;
    }
    return true;
}

}  // namespace

bool looks_like_image_file(const std::string& path) {
    for (const char* end : {".fits", ".fit", ".fts", ".fz", ".fits.gz", ".fit.gz", ".fts.gz", ".jpg", ".jpeg", ".tif",
                            ".tiff", ".cr2", ".cr3", ".nef", ".arw", ".dng", ".orf", ".raf", ".rw2", ".pef"}) {
        // A matching name is enough: the file is not opened and need not exist.
        if (ends_with_lower(path, end)) return true;
    }
    std::FILE* file = open_regular_for_reading(path, "rb");
    if (file == nullptr) return false;
    unsigned char start[9] = {};
    // A shorter file gives a smaller count, and each test below first checks that the bytes it
    // compares were really read.
    const std::size_t read = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    if (read >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) return true;
    // TIFF, and the raw files built on it: "II*\0" or "MM\0*".
    if (read >= 4 && (std::memcmp(start, "II*\0", 4) == 0 || std::memcmp(start, "MM\0*", 4) == 0)) return true;
    return read == sizeof start && std::memcmp(start, "SIMPLE  =", sizeof start) == 0;
}
