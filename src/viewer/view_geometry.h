// SPDX-License-Identifier: GPL-3.0-or-later
// Where the image lies on screen: the zoom and the scroll position of the
// zoomed picture in the image area, and the arithmetic between screen and
// image coordinates. Plain values, no toolkit.
#pragma once

#include <vector>

constexpr double ZOOM_MAX = 8.0;

struct view_geometry {
    int image_width = 0;   // of the frame (the largest loaded image)
    int image_height = 0;
    int area_width = 0;    // of the image area on screen
    int area_height = 0;
    double zoom = 1.0;     // screen pixels per image pixel
    int left = 0;          // scroll position: the picture column at the area's left edge
    int top = 0;           // and the picture row at its top edge

    bool operator==(const view_geometry&) const = default;
};

// The zoom that shows the whole frame in the area; never above 1 (a frame
// that fits shows pixel for pixel).
double fit_zoom(int image_width, int image_height, int area_width, int area_height);

// The next zoom step in or out: fit, then the powers of two from 1/8 to 8
// that lie above fit. Zooming out never goes below fit, in never above 8.
double zoom_step_in(double zoom, double fit);
double zoom_step_out(double zoom, double fit);

// Size of the zoomed frame on screen, in screen pixels.
int picture_width(const view_geometry& view);
int picture_height(const view_geometry& view);

// The same view with its scroll position kept within the picture.
view_geometry clamped(view_geometry view);

// Where a picture narrower (lower) than the area starts in it: centred, the
// rest black on both sides; 0 when the picture fills the area that way.
int margin_left(const view_geometry& view);
int margin_top(const view_geometry& view);

// The picture column (row) under an area column (row), the margin and the
// scroll position taken into account; may lie outside the picture.
int picture_column(const view_geometry& view, int area_x);
int picture_row(const view_geometry& view, int area_y);

// The view at a new zoom, scrolled so that the image point under the area
// pixel (area_x, area_y) stays under it.
view_geometry zoomed_about(const view_geometry& view, double zoom, int area_x, int area_y);

// The part of the picture on screen: from (left, top), visible_width x
// visible_height screen pixels.
int visible_width(const view_geometry& view);
int visible_height(const view_geometry& view);

// The image column (row) under a picture column (row): the pixel under the
// screen pixel's centre. May lie outside the image.
int image_coordinate(double zoom, int picture_coordinate);

// The image pixels under each of count picture columns (or rows) from first:
// element i covers [starts[i], ends[i]), at least one pixel, clipped to
// 0..image_size (an empty span lies outside the image).
struct pixel_spans {
    std::vector<int> starts;
    std::vector<int> ends;
};
pixel_spans spans_under(double zoom, int first, int count, int image_size);
