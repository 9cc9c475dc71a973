// SPDX-License-Identifier: GPL-3.0-or-later
// GSL's default error handler aborts the program. Code that calls GSL holds
// this guard, so that a GSL error comes back as a status code instead.
#pragma once

#include <mutex>

#include <gsl/gsl_errno.h>

// Turns GSL's error handler off while any guard lives, and then puts back
// whatever handler was installed before the first of them. GSL's handler is
// one for the whole process, so guards held on several threads at once share
// that one switch: the first turns it off, the last puts it back.
class gsl_errors_returned {
public:
    gsl_errors_returned() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (holders_++ == 0) previous_ = gsl_set_error_handler_off();
    }
    ~gsl_errors_returned() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--holders_ == 0) gsl_set_error_handler(previous_);
    }
    gsl_errors_returned(const gsl_errors_returned&) = delete;
    gsl_errors_returned& operator=(const gsl_errors_returned&) = delete;

private:
    static inline std::mutex mutex_;
    static inline int holders_ = 0;
    static inline gsl_error_handler_t* previous_ = nullptr;
};
