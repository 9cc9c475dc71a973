// SPDX-License-Identifier: GPL-3.0-or-later
// A generated template and subject of one sky, aligned by the engine: the
// subject with its truth, and the template resampled into its frame (blank
// where the template has no data, saturated stars present).
#pragma once

#include <optional>

#include "align/star_detect.h"
#include "image/image_record.h"
#include "star_field/star_field.h"

struct aligned_pair_params {
    double exposure = 1.0;      // the subject's light per template light
    double subject_sky = 1000;  // the template's sky is 1000
    double subject_fwhm = 3.0;  // the template's is 3
    std::optional<star_field_supernova> supernova;  // template pixel coordinates
    // Both images as a colour camera's raw frames give them: a 2 x 2 mosaic
    // of pixels of unlike sensitivity (red, green, green, blue), the blue a
    // little over a third as sensitive, on each image's own pixel grid.
    bool colour_mosaic = false;
};

struct aligned_pair {
    star_field_image_ptr template_field;  // the truth about both images
    star_field_image_ptr subject_field;
    image_ptr subject;
    image_ptr aligned;  // null when the alignment failed
    star_detection subject_stars;  // the subject's stars the alignment found
    double template_sky = 1000;

    // A star's light in the subject per its light in the template (the
    // exposure: the generator keeps a star's light through a change of
    // seeing); 0 when the template's brightest star is not in the subject.
    double light_ratio() const;
};

// A 1024 x 1024 field with a galaxy and a few saturated stars; the subject turned by 0.2 rad and
// shifted by (37.3, -21.6) px. Runs in the working folder (the log goes there).
aligned_pair make_aligned_pair(const aligned_pair_params& params);
