// The orientation of a subject against its template: the offset and
// rotation (and a mirroring) that carry subject pixel coordinates onto the
// template's.
#pragma once

#include <cmath>

// Carries a subject pixel (x_S, y_S) onto the template:
//   x_T =  x_S cos(rotation) + y_S sin(rotation) - x_offset
//   y_T = -x_S sin(rotation) + y_S cos(rotation) - y_offset
// A mirrored orientation first turns x_S into -x_S (a subject flipped left
// to right); the offsets then carry the flipped frame back onto the sky.
struct orientation {
    double x_offset = 0.0;  // pixels
    double y_offset = 0.0;  // pixels
    double rotation = 0.0;  // radians
    bool mirrored = false;
};

struct pixel_point {
    double x = 0.0;
    double y = 0.0;
};

// The template point a subject pixel lies on, by the formula above.
inline pixel_point template_point_of(const orientation& fit, pixel_point subject) {
    const double c = std::cos(fit.rotation), s = std::sin(fit.rotation);
    const double x = fit.mirrored ? -subject.x : subject.x;
    return {x * c + subject.y * s - fit.x_offset, -x * s + subject.y * c - fit.y_offset};
}

// The subject pixel a template point lies on: the inverse of template_point_of.
inline pixel_point subject_point_of(const orientation& fit, pixel_point on_template) {
    const double c = std::cos(fit.rotation), s = std::sin(fit.rotation);
    const double u = on_template.x + fit.x_offset, v = on_template.y + fit.y_offset;
    const double x = u * c - v * s;
    return {fit.mirrored ? -x : x, u * s + v * c};
}
