#include "align/pixel_transform.h"

namespace {

// The rigid or similarity linear part and its inverse, from one cosine and
// sine.
void turn_and_scale(const pixel_transform& transform, linear_part& forward, linear_part& inverse) {
    const double c = std::cos(transform.rotation), s = std::sin(transform.rotation);
    const double k = transform.scale;
    forward = {k * c, k * s, -(k * s), k * c};
    inverse = {c / k, -(s / k), s / k, c / k};
}

linear_part matrix_inverse(const linear_part& m) {
    const double determinant = m.xx * m.yy - m.xy * m.yx;
    return {m.yy / determinant, -m.xy / determinant, -m.yx / determinant, m.xx / determinant};
}

}  // namespace

linear_part forward_linear(const pixel_transform& transform) {
    return transform_frame_of(transform).forward;
}

linear_part inverse_linear(const pixel_transform& transform) {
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
    transform.rotation = std::atan2(b, a);
    transform.scale = transform_scale(transform);
    return transform;
}

double transform_scale(const pixel_transform& transform) {
    if (transform.model != transform_model::affine) return transform.scale;
    const linear_part& m = transform.affine;
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

const char* transform_model_name(transform_model model) {
    switch (model) {
    case transform_model::similarity:
        return "similarity";
    case transform_model::affine:
        return "affine";
    default:
        return "rigid";
    }
}

transform_frame transform_frame_of(const pixel_transform& transform) {
    transform_frame frame;
    frame.mirrored = transform.mirrored;
    frame.x_offset = transform.x_offset;
    frame.y_offset = transform.y_offset;
    if (transform.model == transform_model::affine) {
        frame.forward = transform.affine;
        frame.inverse = matrix_inverse(transform.affine);
    } else {
        turn_and_scale(transform, frame.forward, frame.inverse);
    }
    return frame;
}
