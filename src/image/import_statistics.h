// SPDX-License-Identifier: GPL-3.0-or-later
// The last step of every reader: the display statistics of the image just
// read, and, when verbose, their line in the log.
#pragma once

#include "image/image_record.h"

// Sets the image's statistics (image_statistics) and, when verbose, logs
// "Minimum: ...; Maximum: ...; Lower-Decile: ...; Mean-Excess: ...; Upper-Decile: ...".
void imported_statistics(image_record& image, bool verbose);
