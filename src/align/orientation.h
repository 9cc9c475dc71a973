// The orientation of a subject against its template: the offset and
// rotation (and a mirroring) that carry subject pixel coordinates onto the
// template's.
#pragma once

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
