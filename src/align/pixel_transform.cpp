// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/pixel_transform.h"

namespace {

// The rigid or similarity linear part and its inverse, from one cosine and
// sine.
void turn_and_scale(const pixel_transform& transform, linear_part& forward, linear_part& inverse) {
    const double c = std::cos(transform.rotation), s = std::sin(transform.rotation);
    const double k = transform.scale;
    forward = {k * c, k * s, -(k * s), k * c};
    // A rotation's inverse is its transpose, so only the scale has to be divided out, and no
    // determinant is needed. At rotation 0 and scale 2 the diagonal is 2 forward and 0.5 back. The
    // scale must not be 0.
    inverse = {c / k, -(s / k), s / k, c / k};
}

// The matrix must be invertible, as the determinant is divided by untested. For (2 1 / 0 4) the
// determinant is 8 and the inverse (0.5 -0.125 / 0 0.25).
linear_part matrix_inverse(const linear_part& m) {
    const double determinant = m.xx * m.yy - m.xy * m.yx;
    return {m.yy / determinant, -m.xy / determinant, -m.yx / determinant, m.xx / determinant};
}

}  // namespace

linear_part forward_linear(const pixel_transform& transform) {
    return transform_frame_of(transform).forward;
}

linear_part inverse_linear(const pixel_transform& transform) {
    // For a poly2 transform this undoes the linear part alone; to_subject also takes the curvature
    // into account.
    return transform_frame_of(transform).inverse;
}

pixel_transform affine_transform(const linear_part& linear, double x_offset, double y_offset, bool mirrored) {
    pixel_transform transform;
    transform.model = transform_model::affine;
    transform.affine = linear;
    transform.x_offset = x_offset;
    transform.y_offset = y_offset;
    transform.mirrored = mirrored;
    // The similarity (k cos r, k sin r / -k sin r, k cos r) nearest to the
    // matrix: its rotation-like half.
    const double a = (linear.xx + linear.yy) / 2.0, b = (linear.xy - linear.yx) / 2.0;
    // For the matrix (0 2 / -2 0), a is 0 and b is 2, which gives a quarter turn, and the scale
    // below comes out as 2.
    transform.rotation = std::atan2(b, a);
    // transform_scale reads the model and the matrix, so both must be set before this call.
    transform.scale = transform_scale(transform);
    return transform;
}

pixel_transform poly2_transform(const linear_part& linear, const quadratic_part& quadratic, double x_offset,
                                double y_offset, bool mirrored) {
    pixel_transform transform = affine_transform(linear, x_offset, y_offset, mirrored);
    // Must follow affine_transform, which sets the model to affine. The rotation and scale it
    // filled in describe the linear part only.
    transform.model = transform_model::poly2;
    transform.quadratic = quadratic;
    return transform;
}

double transform_scale(const pixel_transform& transform) {
    if (!has_matrix(transform.model)) return transform.scale;
    const linear_part& m = transform.affine;
    // A matrix that reflects has a negative determinant, whose root would not be a number; (3 0 /
    // 0 -3) gives 3.
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

const char* transform_model_name(transform_model model) {
    switch (model) {
    case transform_model::similarity:
        return "similarity";
    case transform_model::affine:
        return "affine";
    case transform_model::poly2:
        return "poly2";
    default:
        return "rigid";
    }
}

transform_frame transform_frame_of(const pixel_transform& transform) {
    transform_frame frame;
    frame.mirrored = transform.mirrored;
    frame.x_offset = transform.x_offset;
    frame.y_offset = transform.y_offset;
    // With a matrix model, the transform's rotation and scale play no part in the mapping.
    if (has_matrix(transform.model)) {
        frame.forward = transform.affine;
        frame.inverse = matrix_inverse(transform.affine);
        frame.curved = transform.model == transform_model::poly2;
        if (frame.curved) frame.quadratic = transform.quadratic;
    } else {
        turn_and_scale(transform, frame.forward, frame.inverse);
    }
    return frame;
}

void transform_frame::invert_curvature(pixel_point on_template, double& x, double& y) const {
    // A distortion small against the linear part converges in a few steps,
    // each about squaring the error; it stops once a step moves by less than
    // a billionth of a pixel.
    constexpr int MAX_STEPS = 20;
    const quadratic_part& q = quadratic;
    for (int step = 0; step < MAX_STEPS; ++step) {
        // The same forward mapping as to_template, but with x already mirrored, so the error below
        // is in template pixels.
        pixel_point t{forward.xx * x + forward.xy * y - x_offset, forward.yx * x + forward.yy * y - y_offset};
        add_curvature(x, y, t);
        const double ex = t.x - on_template.x, ey = t.y - on_template.y;
        // The four partial derivatives of the forward mapping at (x, y). With x_xx = 0.001 and x =
        // 100, the squared term adds 0.2 to xx.
        const double jxx = forward.xx + 2.0 * q.x_xx * x + q.x_xy * y;
        const double jxy = forward.xy + q.x_xy * x + 2.0 * q.x_yy * y;
        const double jyx = forward.yx + 2.0 * q.y_xx * x + q.y_xy * y;
        const double jyy = forward.yy + q.y_xy * x + 2.0 * q.y_yy * y;
        const double determinant = jxx * jyy - jxy * jyx;
        // Written so that a determinant that is not a number also stops here, leaving the estimate
        // of the previous step.
        if (!(std::abs(determinant) > 0.0)) return;
        // Solves the 2 x 2 system, Jacobian times (dx, dy) equals the error, by Cramer's rule.
        const double dx = (jyy * ex - jxy * ey) / determinant, dy = (jxx * ey - jyx * ex) / determinant;
        x -= dx;
        y -= dy;
        // Steps that are not a number end the loop as well. If all steps are used up, the last
        // estimate stands and the caller gets no sign of it.
        if (!(std::abs(dx) + std::abs(dy) > 1e-9)) return;
    }
}
