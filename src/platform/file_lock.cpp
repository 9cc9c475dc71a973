// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

file_lock::file_lock(const std::string& path, double wait_seconds) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor < 0) {
        error_ = std::string("cannot open the lock file ") + path + ": " + std::strerror(errno);
        return;
    }
    // Polled rather than waited on, so that a holder that never lets go costs
    // a bounded wait and a message, not a hung program.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            descriptor_ = descriptor;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::string("cannot lock ") + path + ": " + std::strerror(errno);
            break;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            error_ = "another program has held the lock " + path + " too long";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(descriptor);
}

file_lock::~file_lock() {
    if (descriptor_ < 0) return;
    // Let go explicitly: a child forked meanwhile shares the descriptor, and
    // closing ours alone would leave the lock held until the child ends.
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

std::string lock_file_for(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".lock";
}
