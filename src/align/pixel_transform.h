// The mapping of subject pixel coordinates onto template pixel coordinates,
// the one form in which the alignment's result is fitted, checked, applied
// and shown. With x' = -x_S for a mirrored subject (flipped left to right)
// and x' = x_S otherwise:
//   x_T = xx x' + xy y_S - x_offset
//   y_T = yx x' + yy y_S - y_offset
// where the linear part (xx xy / yx yy) is
//   rigid:      ( cos r  sin r / -sin r  cos r), r the rotation
//   similarity: that times the scale (template pixels per subject pixel)
//   affine:     any invertible matrix (held in `affine`)
#pragma once

#include <cmath>

enum class transform_model { rigid, similarity, affine };

struct pixel_point {
    double x = 0.0;
    double y = 0.0;
};

// A 2 x 2 matrix applied to (x', y).
struct linear_part {
    double xx = 1.0, xy = 0.0;
    double yx = 0.0, yy = 1.0;
};

struct pixel_transform {
    double x_offset = 0.0;  // pixels
    double y_offset = 0.0;  // pixels
    // Radians. For an affine transform, the rotation and scale of the
    // nearest similarity: for the readout, not for mapping.
    double rotation = 0.0;
    bool mirrored = false;
    double scale = 1.0;  // template pixels per subject pixel
    transform_model model = transform_model::rigid;
    linear_part affine = {};  // the linear part of an affine transform
};

// The forward linear part, and its inverse. A rigid transform's are the
// rotation's cosine and sine as they are (a scale of 1 multiplies and divides
// exactly), so mapping through them gives the very numbers of the plain
// rotation formula.
linear_part forward_linear(const pixel_transform& transform);
linear_part inverse_linear(const pixel_transform& transform);

// An affine transform of the linear part and offsets, with the rotation and
// scale of its nearest similarity filled in.
pixel_transform affine_transform(const linear_part& linear, double x_offset, double y_offset, bool mirrored);

// Template pixels per subject pixel: the square root of the linear part's
// determinant (the scale itself for rigid and similarity).
double transform_scale(const pixel_transform& transform);

// "rigid", "similarity" or "affine".
const char* transform_model_name(transform_model model);

// A transform's numbers made ready for mapping many points.
struct transform_frame {
    bool mirrored = false;
    linear_part forward;
    linear_part inverse;
    double x_offset = 0.0, y_offset = 0.0;

    pixel_point to_template(pixel_point subject) const {
        const double x = mirrored ? -subject.x : subject.x;
        return {forward.xx * x + forward.xy * subject.y - x_offset,
                forward.yx * x + forward.yy * subject.y - y_offset};
    }
    pixel_point to_subject(pixel_point on_template) const {
        const double u = on_template.x + x_offset, v = on_template.y + y_offset;
        const double x = inverse.xx * u + inverse.xy * v;
        return {mirrored ? -x : x, inverse.yx * u + inverse.yy * v};
    }
};

transform_frame transform_frame_of(const pixel_transform& transform);

// The template point a subject pixel lies on.
inline pixel_point template_point_of(const pixel_transform& transform, pixel_point subject) {
    return transform_frame_of(transform).to_template(subject);
}

// The subject pixel a template point lies on: the inverse of template_point_of.
inline pixel_point subject_point_of(const pixel_transform& transform, pixel_point on_template) {
    return transform_frame_of(transform).to_subject(on_template);
}
