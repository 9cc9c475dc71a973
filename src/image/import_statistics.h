// SPDX-License-Identifier: GPL-3.0-or-later
// The last step of every reader: the display statistics of the image just
// read, and, when verbose, their line in the log.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

// Sets the image's statistics (image_statistics) and, when verbose, logs
// "Minimum: ...; Maximum: ...; Lower-Decile: ...; Mean-Excess: ...; Upper-Decile: ...".
void imported_statistics(image_record& image, bool verbose);

// The same from the histogram of the image's pixels, counted as they were
// made (map_values_counted).
void imported_statistics(image_record& image, bool verbose, const std::vector<std::uint32_t>& histogram);
