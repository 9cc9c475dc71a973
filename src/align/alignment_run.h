// The one entry point of the alignment engine: from a template file and a
// subject file to the template resampled into the subject's frame.
#pragma once

#include "align/orientation_fit.h"
#include "image/image_record.h"

// Re-reads the configuration, imports both files (names relative to
// FITS_PATH), matches their stars, fits the orientation and resamples the
// template. Null and status 1 on failure, already reported by the failing
// step. When fitted is given, it receives the fitted orientation.
image_ptr alignment_run(const char* template_name, const char* subject_name, int& status,
                        orientation* fitted = nullptr);
