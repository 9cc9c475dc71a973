// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/file_size_limit.h"

#include <stdexcept>

// Lowers the process's soft file size limit and ignores SIGXFSZ, so that an oversized write
// returns an error instead of ending the process; the destructor restores the saved limit and
// handler.
file_size_limit::file_size_limit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) throw std::runtime_error("getrlimit failed");
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
}

file_size_limit::~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
}
