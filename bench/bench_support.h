// What the benchmarks share: the configuration they run the alignment with,
// and a console kept quiet while it runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/config.h"

// The canonical configuration with the progress reports and warnings off.
inline std::string quiet_config_text(const std::string& fits_path, const std::string& jpeg_path) {
    std::string text = canonical_config_text(fits_path, jpeg_path);
    for (const char* name : {"DISPLAY_WARNINGS", "MAIN_VERBOSE", "TARVELOX_FITS_VERBOSE"}) {
        const std::string on = std::string("(var ") + name + ")\nTRUE";
        const std::size_t at = text.find(on);
        if (at != std::string::npos) text.replace(at, on.size(), std::string("(var ") + name + ")\nFALSE");
    }
    return text;
}

// The configuration text with the hot-pixel comb on.
inline std::string with_comb(std::string text) {
    const std::string off = "(var FITS_COMB_HOTPIXELS)\nFALSE";
    const std::size_t at = text.find(off);
    if (at != std::string::npos) text.replace(at, off.size(), "(var FITS_COMB_HOTPIXELS)\nTRUE");
    return text;
}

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
