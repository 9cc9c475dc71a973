// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/import_statistics.h"

#include "core/log.h"

namespace {

// Fills an image's display statistics, from its pixels or a ready histogram, then logs them on
// request; the log line reads the fields just set, so it comes second.
void log_statistics(const image_record& image) {
    gui_log(format_message("Minimum: %3d; Maximum: %3d; Lower-Decile: %3d; Mean-Excess: %7f; Upper-Decile: %3d\n",
                           image.minimum, image.maximum, image.lower_decile, image.mean_excess, image.upper_decile));
}

}  // namespace

void imported_statistics(image_record& image, bool verbose) {
    image_statistics(image);
    if (verbose) log_statistics(image);
}

// The caller's counts replace a pass over the pixels, so they must belong to this image.
void imported_statistics(image_record& image, bool verbose, const std::vector<std::uint32_t>& histogram) {
    image_statistics_of_histogram(image, histogram);
    if (verbose) log_statistics(image);
}
