// What the benchmarks share: the configuration they run the alignment with
// (quiet_config_text, with_comb) and a console kept quiet while it runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/quiet_config.h"

// The alignment's messages go to standard output, as do the benchmarks'
// figures: they are sent to /dev/null while a run works.
class quiet_console {
public:
    quiet_console() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr) {
            dup2(fileno(null), STDOUT_FILENO);
            std::fclose(null);
        }
    }
    ~quiet_console() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    quiet_console(const quiet_console&) = delete;
    quiet_console& operator=(const quiet_console&) = delete;

private:
    int saved_ = -1;
};
