// GSL's default error handler aborts the program. Code that calls GSL holds
// this guard, so that a GSL error comes back as a status code instead.
#pragma once

#include <gsl/gsl_errno.h>

// Turns GSL's error handler off for the guard's lifetime and then puts back
// whatever handler was installed.
class gsl_errors_returned {
public:
    gsl_errors_returned() : previous_(gsl_set_error_handler_off()) {}
    ~gsl_errors_returned() { gsl_set_error_handler(previous_); }
    gsl_errors_returned(const gsl_errors_returned&) = delete;
    gsl_errors_returned& operator=(const gsl_errors_returned&) = delete;

private:
    gsl_error_handler_t* previous_;
};
