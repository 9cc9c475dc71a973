// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/star_field_pair.h"

#include "star_field/star_field_fits.h"

// Generates both images from the same params, so they show one star field, and writes each as
// 16-bit FITS. One status runs through all four calls and becomes the return value.
int write_star_field_pair(const star_field_params& params, const star_field_subject_params& subject,
                          const std::string& template_path, const std::string& subject_path) {
    int status = 0;
    star_field_image_ptr t = star_field_make_template(params, status);
    star_field_image_ptr s = star_field_make_subject(params, subject, status);
    // A null image with status still 0 must count as failure, hence the 1.
    if (t == nullptr || s == nullptr) return status != 0 ? status : 1;
    star_field_write_fits(*t, template_path.c_str(), 16, status);
    star_field_write_fits(*s, subject_path.c_str(), 16, status);
    return status;
}
