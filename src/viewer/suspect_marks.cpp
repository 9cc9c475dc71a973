// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/suspect_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "gui/app.h"
#include "marks/suspects_file.h"
#include "viewer/window_output_guard.h"
#include "core/config.h"
#include "core/log.h"
#include "image/celestial_wcs.h"
#include "viewer/status_line.h"

namespace {

// Keeps the observer's suspect marks in subject pixels: a reload fills the viewer's list from the
// file, a toggle adds or removes one mark, and painting draws those of the subject on show. A
// toggle works on the marks as the file holds them, and the viewer's list is replaced only once
// that change has succeeded. The alignment's orientation translates between template and subject
// pixels, so the template slot takes and shows marks only while there is one. The hidden flag
// stops both marking and painting.
constexpr double CIRCLE_SCREEN_RADIUS = 10.0;  // screen pixels
constexpr double CIRCLE_IMAGE_RADIUS = 3.0;    // image pixels, when zoomed in

// The two are joined with nothing between them, so a separator must already be part of one of
// them.
std::string suspects_path() { return JPEG_PATH + SUSPECTS_FILE; }

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The reentrant call fills the local struct instead of the library's shared one.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string degrees(double value) {
    char text[32];
    // Six decimals of a degree are steps of 0.0036 arcseconds.
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string pixel_text(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::string marks_on_subject(const std::vector<suspect_mark>& marks, const std::string& subject) {
    // The list holds the marks of other subjects too, so they are told apart by file name.
    const long count = std::count_if(marks.begin(), marks.end(),
                                     [&](const suspect_mark& mark) { return mark.subject == subject; });
    return std::to_string(count) + (count == 1 ? " mark" : " marks") + " on this subject";
}

// The new mark for the subject's pixel (x, y): its value there and, when its
// header has a celestial WCS, where it lies on the sky.
suspect_mark new_mark(viewer_state& viewer, int x, int y) {
    // Needs a loaded subject and a pixel inside it; suspect_toggle checks both before it gets
    // here.
    const image_record& subject = *viewer.slot_image[SUBJECT_SLOT];
    suspect_mark mark;
    mark.time = utc_now();
    mark.subject = viewer.slot_filename[SUBJECT_SLOT];
    mark.object = viewer.slot_object_name[SUBJECT_SLOT];
    mark.template_file = viewer.slot_filename[TEMPLATE_SLOT];
    mark.x = x;
    mark.y = y;
    const std::int32_t value = subject.at(x, y);
    mark.value = value == BLANK_VALUE ? "blank" : std::to_string(value);
    const std::string file = viewer.slot_folder[SUBJECT_SLOT] + viewer.slot_filename[SUBJECT_SLOT];
    // The header parsed once for the readout serves the marks too.
    celestial_wcs* wcs = viewer.sky_frames.wcs_of(file);
    // Without a WCS, or where it gives no position, both fields stay empty, and the status text
    // then leaves the coordinates out.
    if (const std::optional<sky_position> sky = wcs != nullptr ? wcs->sky_of(x, y) : std::nullopt) {
        mark.ra = degrees(sky->ra_degrees);
        mark.dec = degrees(sky->dec_degrees);
    }
    return mark;
}

void redraw(const tarvelox_app& app) {
    if (app.window.image_view != nullptr) gtk_widget_queue_draw(app.window.image_view);
}

}  // namespace

// The fixed size holds up to a zoom of about 3.3, above which the circle grows with the picture:
// zoom 1 gives 10 screen pixels, zoom 8 gives 24.
double suspect_circle_radius(double zoom) { return std::max(CIRCLE_SCREEN_RADIUS, CIRCLE_IMAGE_RADIUS * zoom); }

void suspects_reload(tarvelox_app& app) {
    std::string error;
    std::vector<suspect_mark> marks;
    if (!suspects_read(suspects_path(), marks, error)) {
        gui_log(format_message("Warning: the suspects kept in %s cannot be read (%s); none are shown.\n",
                               suspects_path().c_str(), error.c_str()));
        // Drops rows that may have been read before the failure, so that no partial list is shown.
        marks.clear();
    }
    app.viewer.suspects = std::move(marks);
    redraw(app);
}

void suspect_toggle(tarvelox_app& app, int n, int image_x, int image_y, double zoom) {
    viewer_state& viewer = app.viewer;
    const image_record* subject = viewer.slot_image[SUBJECT_SLOT].get();
    if (subject == nullptr || subject->pixels.empty() || viewer.slot_filename[SUBJECT_SLOT].empty()) {
        status_line_show(app.window, "No subject to mark a suspect on: load a subject first.");
        return;
    }
    // A click would remove a mark that cannot be seen.
    if (app.display.marks_hidden) {
        status_line_show(app.window, "Marks are hidden: press H to show them before marking.");
        return;
    }
    if (n == TEMPLATE_SLOT) {
        if (!viewer.aligned_orientation) {
            status_line_show(app.window, "Align the pair to mark a suspect on the template: until then its pixels "
                                         "are not the subject's.");
            return;
        }
        const pixel_point on_subject = subject_point_of(*viewer.aligned_orientation, {double(image_x), double(image_y)});
        // Marks are made on whole pixels, so the carried-over point goes to the nearest one: 211.6
        // becomes 212.
        image_x = static_cast<int>(std::lround(on_subject.x));
        image_y = static_cast<int>(std::lround(on_subject.y));
    }
    // Tested after the translation, because a point inside the template can fall outside the
    // subject; new_mark reads the pixel at this place.
    if (image_x < 0 || image_y < 0 || image_x >= subject->width || image_y >= subject->height) {
        status_line_show(app.window, "Outside the subject: no suspect marked.");
        return;
    }
    // The file as it is now, read and written back under its lock, so that
    // marks kept meanwhile (another window) stay.
    const std::string& name = viewer.slot_filename[SUBJECT_SLOT];
    // Back from screen to image pixels, the unit of the marks: zoom 0.5 gives 10 / 0.5 = 20, zoom
    // 8 gives 24 / 8 = 3.
    const double radius = suspect_circle_radius(zoom) / zoom;
    std::string done;
    auto toggle = [&](std::vector<suspect_mark>& marks) {
        const int near = suspect_near(marks, name, image_x, image_y, radius);
        if (near >= 0) {
            const suspect_mark& mark = marks[static_cast<std::size_t>(near)];
            // The text is built before the erase, which would invalidate the reference to the
            // mark.
            done = "Suspect mark at " +
                   pixel_text(static_cast<int>(std::lround(mark.x)), static_cast<int>(std::lround(mark.y))) + " of " +
                   name + " removed";
            marks.erase(marks.begin() + near);
        } else {
            const suspect_mark mark = new_mark(viewer, image_x, image_y);
            done = "Suspect marked at " + pixel_text(image_x, image_y) + " of " + name +
                   (mark.ra.empty() ? "" : " (RA " + mark.ra + ", Dec " + mark.dec + ")");
            marks.push_back(mark);
        }
    };
    std::string error;
    std::vector<suspect_mark> marks;
    // The toggle runs inside this call and leaves its wording in done, which is shown only when
    // the result is neither failure; both failures return with the viewer's marks as they were.
    const suspects_change_result result = suspects_change(
        suspects_path(), toggle, window_output_guard(viewer, JPEG_PATH.empty() ? "." : JPEG_PATH), marks, error);
    if (result == suspects_change_result::unreadable) {
        const std::string message = "The suspects kept in " + suspects_path() + " cannot be read: " + error;
        gui_error((message + "\n").c_str());
        status_line_show(app.window, message);
        return;
    }
    if (result == suspects_change_result::unwritable) {
        const std::string message = "The suspect could not be kept in " + suspects_path() + ": " + error;
        gui_error((message + "\n").c_str());
        status_line_show(app.window, message);
        return;
    }
    // Counts the marks before the next line moves them into the viewer.
    status_line_show(app.window, done + "; " + marks_on_subject(marks, name) + ".");
    viewer.suspects = std::move(marks);
    redraw(app);
}

void suspects_toggle_hidden(tarvelox_app& app) {
    app.display.marks_hidden = !app.display.marks_hidden;
    status_line_show(app.window, app.display.marks_hidden ? "Marks hidden" : "Marks shown");
    redraw(app);
}

void suspects_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view) {
    if (app.display.marks_hidden) return;
    const viewer_state& viewer = app.viewer;
    if (viewer.slot_image[SUBJECT_SLOT] == nullptr || viewer.slot_filename[SUBJECT_SLOT].empty()) return;
    if (n == TEMPLATE_SLOT && !viewer.aligned_orientation) return;  // where the marks lie on it is not known yet
    const std::string& name = viewer.slot_filename[SUBJECT_SLOT];
    const double radius = std::round(suspect_circle_radius(view.zoom));
    // Saved and restored so that the colour, line width and hard edges set here do not carry over
    // to the candidates, which are painted next on the same drawing.
    cairo_save(drawing);
    // Hard edges: the marks are the one pure green on a grey picture.
    cairo_set_antialias(drawing, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(drawing, 0.0, 1.0, 0.0);
    cairo_set_line_width(drawing, 2.0);
    for (const suspect_mark& mark : viewer.suspects) {
        if (mark.subject != name) continue;
        pixel_point at{mark.x, mark.y};
        // Works on a copy, so the stored mark stays in subject pixels.
        if (n == TEMPLATE_SLOT) at = template_point_of(*viewer.aligned_orientation, at);
        // A mark whose circle cannot touch the frame (a row edited by hand:
        // x = 4e9, not a number) is not drawn: no coordinate beyond the
        // frame reaches the drawing.
        const double reach = radius / view.zoom + 1.0;
        // Written as a negated "inside" test because comparisons with a NaN are false, which makes
        // such a mark skip as well. At zoom 0.5 the reach is 10 / 0.5 + 1 = 21 image pixels, so a
        // mark at x = -15 is still drawn and one at -30 is not.
        if (!(at.x > -reach && at.x < app.display.width + reach && at.y > -reach && at.y < app.display.height + reach)) {
            continue;
        }
        // The pixel's centre, in the picture, which a margin may move from
        // the bin window's origin.
        const double cx = (at.x + 0.5) * view.zoom + margin_left(view);
        // The half pixel leads from a pixel's corner to its centre: row 10 at zoom 4 lies at 42,
        // plus the margin.
        const double cy = (at.y + 0.5) * view.zoom + margin_top(view);
        // Starts each circle apart; otherwise cairo_arc would draw a line to it from the end of
        // the previous one.
        cairo_new_sub_path(drawing);
        cairo_arc(drawing, cx, cy, radius, 0.0, 2.0 * M_PI);
    }
    // One stroke draws the circles gathered in the path.
    cairo_stroke(drawing);
    cairo_restore(drawing);
}
