// SPDX-License-Identifier: GPL-3.0-or-later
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
//   poly2:      the affine form plus second-order terms (held in `quadratic`):
//               x_T += x_xx x'^2 + x_xy x' y_S + x_yy y_S^2, y_T likewise,
//               for the optics' distortion that no linear part takes up
#pragma once

#include <cmath>

enum class transform_model { rigid, similarity, affine, poly2 };

struct pixel_point {
    double x = 0.0;
    double y = 0.0;
};

// A 2 x 2 matrix applied to (x', y).
struct linear_part {
    double xx = 1.0, xy = 0.0;
    double yx = 0.0, yy = 1.0;
};

// The second-order terms of a poly2 transform, applied to (x', y).
struct quadratic_part {
    double x_xx = 0.0, x_xy = 0.0, x_yy = 0.0;  // of x_T
    double y_xx = 0.0, y_xy = 0.0, y_yy = 0.0;  // of y_T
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
    linear_part affine = {};  // the linear part of an affine or poly2 transform
    quadratic_part quadratic = {};  // the second-order terms of a poly2 transform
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

// A poly2 transform: the affine one of the linear part and offsets with the
// second-order terms on top.
pixel_transform poly2_transform(const linear_part& linear, const quadratic_part& quadratic, double x_offset,
                                double y_offset, bool mirrored);

// Whether the model holds its linear part in `affine` (affine and poly2).
inline bool has_matrix(transform_model model) {
    return model == transform_model::affine || model == transform_model::poly2;
}

// Template pixels per subject pixel: the square root of the linear part's
// determinant (the scale itself for rigid and similarity).
double transform_scale(const pixel_transform& transform);

// "rigid", "similarity", "affine" or "poly2".
const char* transform_model_name(transform_model model);

// A transform's numbers made ready for mapping many points.
struct transform_frame {
    bool mirrored = false;
    linear_part forward;
    linear_part inverse;
    double x_offset = 0.0, y_offset = 0.0;
    bool curved = false;  // poly2: the second-order terms apply
    quadratic_part quadratic;

    pixel_point to_template(pixel_point subject) const {
        const double x = mirrored ? -subject.x : subject.x;
        pixel_point t{forward.xx * x + forward.xy * subject.y - x_offset,
                      forward.yx * x + forward.yy * subject.y - y_offset};
        if (curved) add_curvature(x, subject.y, t);
        return t;
    }
    pixel_point to_subject(pixel_point on_template) const {
        const double u = on_template.x + x_offset, v = on_template.y + y_offset;
        double x = inverse.xx * u + inverse.xy * v;
        double y = inverse.yx * u + inverse.yy * v;
        if (curved) invert_curvature(on_template, x, y);
        return {mirrored ? -x : x, y};
    }

private:
    void add_curvature(double x, double y, pixel_point& t) const {
        const quadratic_part& q = quadratic;
        t.x += q.x_xx * x * x + q.x_xy * x * y + q.x_yy * y * y;
        t.y += q.y_xx * x * x + q.y_xy * x * y + q.y_yy * y * y;
    }
    // Newton's iteration from the affine inverse (x', y): the point whose
    // forward image is on_template.
    void invert_curvature(pixel_point on_template, double& x, double& y) const;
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
