// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Zooms within this ratio of each other count as the same step.
constexpr double SAME_ZOOM = 1e-9;

// Ascending order matters: zooming in returns the first step that qualifies, zooming out keeps the
// last.
constexpr double ZOOM_STEPS[] = {1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0, 8.0};

// Rounds up so a partly covered last column counts: 1001 pixels at zoom 0.5 take 501. Subtracting
// SAME_ZOOM first keeps a product that rounding left a hair above a whole number from gaining a
// column, which at the fit zoom would let the picture scroll.
int scaled_size(int size, double zoom) {
    if (size <= 0) return 0;
    return std::max(1, static_cast<int>(std::ceil(size * zoom - SAME_ZOOM)));
}

}  // namespace

// A 4000 x 3000 frame in a 1000 x 600 area gives min(0.25, 0.2, 1) = 0.2. Empty sizes give 1, so
// the result can be divided by.
double fit_zoom(int image_width, int image_height, int area_width, int area_height) {
    if (image_width <= 0 || image_height <= 0 || area_width <= 0 || area_height <= 0) return 1.0;
    const double across = static_cast<double>(area_width) / image_width;
    const double down = static_cast<double>(area_height) / image_height;
    return std::min({across, down, 1.0});
}

double zoom_step_in(double zoom, double fit) {
    for (double step : ZOOM_STEPS) {
        if (step > zoom * (1 + SAME_ZOOM) && step > fit * (1 + SAME_ZOOM)) return step;
    }
    // Reached when no larger step is left, so a zoom of 8 stays at 8.
    return std::max(std::min(zoom, ZOOM_MAX), fit);
}

// With fit 0.2, zoom 1 goes to 0.5, then 0.25, then to fit itself, as 1/8 lies below it.
double zoom_step_out(double zoom, double fit) {
    double next = fit;
    for (double step : ZOOM_STEPS) {
        if (step < zoom * (1 - SAME_ZOOM) && step > fit * (1 + SAME_ZOOM)) next = step;
    }
    return next;
}

int picture_width(const view_geometry& view) { return scaled_size(view.image_width, view.zoom); }
int picture_height(const view_geometry& view) { return scaled_size(view.image_height, view.zoom); }

// The inner max keeps the upper bound from going negative, which std::clamp does not allow; a
// picture smaller than the area gets scroll 0.
view_geometry clamped(view_geometry view) {
    view.left = std::clamp(view.left, 0, std::max(0, picture_width(view) - view.area_width));
    view.top = std::clamp(view.top, 0, std::max(0, picture_height(view) - view.area_height));
    return view;
}

int margin_left(const view_geometry& view) { return std::max(0, (view.area_width - picture_width(view)) / 2); }
int margin_top(const view_geometry& view) { return std::max(0, (view.area_height - picture_height(view)) / 2); }

int picture_column(const view_geometry& view, int area_x) { return view.left + area_x - margin_left(view); }
int picture_row(const view_geometry& view, int area_y) { return view.top + area_y - margin_top(view); }

view_geometry zoomed_about(const view_geometry& view, double zoom, int area_x, int area_y) {
    // The image point under the centre of the area pixel, in image units.
    const double image_x = (picture_column(view, area_x) + 0.5) / view.zoom;
    const double image_y = (picture_row(view, area_y) + 0.5) / view.zoom;
    view_geometry zoomed = view;
    zoomed.zoom = zoom;
    zoomed.left = zoomed.top = 0;
    // Solves picture_column for left, using the margin at the new zoom. From zoom 1 to 2 with left
    // 100, area_x 50 and no margins: 150.5 * 2 - 50 - 0.5 = 250.5, rounded to 251.
    zoomed.left = static_cast<int>(std::lround(image_x * zoom - (area_x - margin_left(zoomed)) - 0.5));
    zoomed.top = static_cast<int>(std::lround(image_y * zoom - (area_y - margin_top(zoomed)) - 0.5));
    // Near the frame's edges this clamp wins, and the point shifts.
    return clamped(zoomed);
}

int visible_width(const view_geometry& view) {
    return std::clamp(picture_width(view) - view.left, 0, std::max(view.area_width, 0));
}

int visible_height(const view_geometry& view) {
    return std::clamp(picture_height(view) - view.top, 0, std::max(view.area_height, 0));
}

// Floor, not a plain cast, keeps positions before the image negative: column -1 at zoom 2 gives
// -1, not 0.
int image_coordinate(double zoom, int picture_coordinate) {
    return static_cast<int>(std::floor((picture_coordinate + 0.5) / zoom));
}

pixel_spans spans_under(double zoom, int first, int count, int image_size) {
    pixel_spans spans;
    spans.starts.resize(static_cast<std::size_t>(std::max(count, 0)));
    spans.ends.resize(spans.starts.size());
    for (int i = 0; i < count; ++i) {
        // Neighbouring columns share the bound between them, so the spans
        // tile the image with neither gap nor overlap when zoomed out.
        int start = static_cast<int>(std::floor((first + i) / zoom));
        int end = static_cast<int>(std::floor((first + i + 1) / zoom));
        if (end <= start) end = start + 1;  // zoomed in: one image pixel spans several columns
        // At zoom 0.5 column 500 covers 1000 to 1002, cut to 1001 in an image that wide.
        spans.starts[i] = std::clamp(start, 0, image_size);
        spans.ends[i] = std::clamp(end, 0, image_size);
    }
    return spans;
}
