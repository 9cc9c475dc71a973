// SPDX-License-Identifier: GPL-3.0-or-later
// Makes every file write beyond a size fail (with EFBIG, the signal ignored)
// for the guard's lifetime: a disk that fills up part-way through a save.
#pragma once

#include <sys/resource.h>

#include <csignal>

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};
