// SPDX-License-Identifier: GPL-3.0-or-later
// A generated template and subject of one star field, written as 16-bit FITS
// files: the pair most alignment tests start from.
#pragma once

#include <string>

#include "star_field/star_field.h"

// Makes the template of params and the subject of params and subject, and
// writes them to template_path and subject_path. The status of the
// generator and writer: 0 when both files are written.
int write_star_field_pair(const star_field_params& params, const star_field_subject_params& subject,
                          const std::string& template_path, const std::string& subject_path);
