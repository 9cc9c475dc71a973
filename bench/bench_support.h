// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: the configuration they run the alignment with
// (quiet_config_text, with_comb), a console kept quiet while it runs, the
// process's peak memory, and a real pair read and aligned quietly.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "align/alignment_run.h"
#include "image/import.h"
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

// The process's peak resident memory so far, MB.
inline double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A pair of real files in folder, read and aligned as the window aligns
// (the subject kept as read), without a word on the console. outcome.status
// is not 0 when either file could not be read or the pair does not align.
struct aligned_real_pair {
    image_ptr subject;
    alignment_outcome outcome;
};
inline aligned_real_pair align_real_pair(const std::string& folder, const std::string& template_name,
                                         const std::string& subject_name) {
    import_settings reading;
    reading.fits_path = folder + "/";
    reading.verbose = false;
    reading.warnings = false;
    alignment_settings settings;
    settings.verbose = false;
    settings.warnings = false;
    aligned_real_pair pair;
    quiet_console quiet;
    image_ptr template_image = import_fits(template_name.c_str(), reading);
    pair.subject = import_fits(subject_name.c_str(), reading);
    if (template_image == nullptr || pair.subject == nullptr) {
        pair.outcome.status = 1;
        return pair;
    }
    pair.outcome = align_images_keeping_subject(*template_image, *pair.subject, settings);
    return pair;
}
