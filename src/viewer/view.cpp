// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/app.h"
#include "viewer/display.h"
#include "viewer/pixel_readout.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/zoom_text.h"

namespace {

// Without an area its size and the scroll position keep their initial 0, for which fit_zoom gives
// 1.
view_geometry geometry_of(const tarvelox_app& app) {
    const view_state& state = app.display.view;
    view_geometry view;
    view.image_width = app.display.width;
    view.image_height = app.display.height;
    view.zoom = state.zoom;
    if (state.area != nullptr) {
        view.area_width = state.area->allocation.width;
        view.area_height = state.area->allocation.height;
        view.left = static_cast<int>(std::lround(gtk_layout_get_hadjustment(GTK_LAYOUT(state.area))->value));
        view.top = static_cast<int>(std::lround(gtk_layout_get_vadjustment(GTK_LAYOUT(state.area))->value));
    }
    return view;
}

view_geometry fitted(view_geometry view) {
    view.zoom = fit_zoom(view.image_width, view.image_height, view.area_width, view.area_height);
    view.left = view.top = 0;
    return view;
}

// The zoom label says the view's zoom; it is set only when its text changes,
// so that a drag does not make the window lay itself out at every motion.
void show_zoom(const tarvelox_app& app) {
    GtkWidget* label = app.window.zoom_label;
    if (label == nullptr) return;
    const std::string text = zoom_text(app.display.view.zoom, app.display.view.fitted);
    if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// Puts the view on screen: the picture's extent and scroll position in the
// area, and its zoom in the zoom label; the slot on show is drawn (and
// rendered if need be) at the next expose.
void show(tarvelox_app& app, view_geometry view) {
    view_state& state = app.display.view;
    view = clamped(view);
    state.zoom = view.zoom;
    show_zoom(app);
    if (state.area == nullptr) return;
    // The scroll bars range over the picture, or the whole area when the
    // picture is smaller (a full-length slider: nothing to scroll).
    gtk_layout_set_size(GTK_LAYOUT(state.area), static_cast<guint>(std::max(picture_width(view), view.area_width)),
                        static_cast<guint>(std::max(picture_height(view), view.area_height)));
    gtk_adjustment_set_value(gtk_layout_get_hadjustment(GTK_LAYOUT(state.area)), view.left);
    gtk_adjustment_set_value(gtk_layout_get_vadjustment(GTK_LAYOUT(state.area)), view.top);
    gtk_widget_queue_draw(state.area);
}

void zoom_about(tarvelox_app& app, int steps, int area_x, int area_y) {
    view_state& state = app.display.view;
    const view_geometry view = geometry_of(app);
    const double fit = fitted(view).zoom;
    double zoom = view.zoom;
    for (int i = 0; i < steps; ++i) zoom = zoom_step_in(zoom, fit);
    for (int i = 0; i > steps; --i) zoom = zoom_step_out(zoom, fit);
    state.fitted = zoom == fit;
    show(app, state.fitted ? fitted(view) : zoomed_about(view, zoom, area_x, area_y));
}

void set_readout(const main_window_handles& window, const std::string& text) {
    if (window.pixel_value_label != nullptr) {
        gtk_label_set_text(GTK_LABEL(window.pixel_value_label), text.c_str());
    }
}

// The readout for the area pixel (area_x, area_y) of this view.
void read_out(tarvelox_app& app, const view_geometry& view, int area_x, int area_y) {
    const int x = image_coordinate(view.zoom, picture_column(view, area_x));
    const int y = image_coordinate(view.zoom, picture_row(view, area_y));
    set_readout(app.window, pixel_readout_text(readout_source_of(app.viewer, slot_on_show(app.display)), x, y));
}

// An event's position in area pixels. Events come on the layout's bin window,
// whose origin is the picture's, or on its own window, the area's.
void area_position(const tarvelox_app& app, GtkWidget* area, GdkWindow* window, double x, double y, int& area_x,
                   int& area_y) {
    // floor rather than a plain cast: during a drag the pointer may be left of the area, and -0.5
    // must become -1, not 0.
    area_x = static_cast<int>(std::floor(x));
    area_y = static_cast<int>(std::floor(y));
    // Bin window coordinates include the scroll: with left at 300, an event at 450 lies on area
    // column 150.
    if (window == GTK_LAYOUT(area)->bin_window) {
        const view_geometry view = geometry_of(app);
        area_x -= view.left;
        area_y -= view.top;
    }
}

gboolean on_scroll(GtkWidget* area, GdkEventScroll* event, gpointer data) {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;  // the scrolled window scrolls
    if (event->direction != GDK_SCROLL_UP && event->direction != GDK_SCROLL_DOWN) return FALSE;
    tarvelox_app& app = app_of(data);
    int area_x = 0, area_y = 0;
    area_position(app, area, event->window, event->x, event->y, area_x, area_y);
    zoom_about(app, event->direction == GDK_SCROLL_UP ? 1 : -1, area_x, area_y);
    // The geometry is read again because zoom_about has changed it; the pointer's area pixel is
    // still the same.
    read_out(app, geometry_of(app), area_x, area_y);
    return TRUE;
}

// Where the pointer is in the image area, in area pixels; false when it is
// elsewhere (or the area is not on screen).
bool pointer_in_area(const tarvelox_app& app, int& x, int& y) {
    GtkWidget* area = app.display.view.area;
    if (area == nullptr || area->window == nullptr || !gtk_widget_get_mapped(area)) return false;
    // The position is reported relative to the window even when the pointer is outside it, hence
    // the range test below.
    gdk_window_get_pointer(area->window, &x, &y, nullptr);
    return x >= 0 && y >= 0 && x < area->allocation.width && y < area->allocation.height;
}

// Marks a suspect at the area pixel (area_x, area_y), or removes the mark there.
void mark_at(tarvelox_app& app, int area_x, int area_y) {
    // The conversion is the same as in read_out, so the mark goes on the pixel that the readout
    // names.
    const view_geometry view = geometry_of(app);
    suspect_toggle(app, slot_on_show(app.display), image_coordinate(view.zoom, picture_column(view, area_x)),
                   image_coordinate(view.zoom, picture_row(view, area_y)), view.zoom);
}

gboolean on_button_press(GtkWidget* area, GdkEventButton* event, gpointer data) {
    // GTK sends separate double and triple click events besides the plain presses; the type test
    // drops them, so that each press acts once.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    tarvelox_app& app = app_of(data);
    view_state& state = app.display.view;
    const view_geometry view = geometry_of(app);
    // A press with Ctrl marks and returns before the drag is set up, so moving on with the button
    // held does not pan.
    if (event->state & GDK_CONTROL_MASK) {
        int area_x = 0, area_y = 0;
        area_position(app, area, event->window, event->x, event->y, area_x, area_y);
        mark_at(app, area_x, area_y);
        return TRUE;
    }
    // on_motion works from these starting values, not from the previous event, so rounding does
    // not add up over a long drag.
    state.dragging = true;
    state.drag_root_x = event->x_root;
    state.drag_root_y = event->y_root;
    state.drag_left = view.left;
    state.drag_top = view.top;
    return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != 1) return FALSE;
    app_of(data).display.view.dragging = false;
    return TRUE;
}

gboolean on_motion(GtkWidget* area, GdkEventMotion* event, gpointer data) {
    tarvelox_app& app = app_of(data);
    view_state& state = app.display.view;
    int area_x = 0, area_y = 0;
    area_position(app, area, event->window, event->x, event->y, area_x, area_y);
    if (state.dragging && (event->state & GDK_BUTTON1_MASK)) {
        // Root coordinates: the pointer's place in the area moves with the picture.
        view_geometry view = geometry_of(app);
        view.left = state.drag_left - static_cast<int>(std::lround(event->x_root - state.drag_root_x));
        view.top = state.drag_top - static_cast<int>(std::lround(event->y_root - state.drag_root_y));
        show(app, view);
    } else {
        state.dragging = false;
    }
    read_out(app, geometry_of(app), area_x, area_y);
    return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    const tarvelox_app& app = app_of(data);
    // During a drag the pointer may leave the area with the button still held, and the readout
    // then stays.
    if (!app.display.view.dragging) set_readout(app.window, PIXEL_READOUT_IDLE);
    return FALSE;
}

// A fitted view refits the new area; any other keeps its zoom and place.
void on_size_allocate(GtkWidget*, GtkAllocation*, gpointer data) {
    tarvelox_app& app = app_of(data);
    const view_geometry view = geometry_of(app);
    show(app, app.display.view.fitted ? fitted(view) : view);
}

// With the pointer null, geometry_of, show and pointer_in_area take their paths without a widget
// instead of using a destroyed one.
void on_destroy(GtkWidget*, gpointer data) { app_of(data).display.view.area = nullptr; }

}  // namespace

void view_attach(tarvelox_app& app, GtkWidget* area) {
    app.display.view = view_state{};
    app.display.view.area = area;
    display_pictures_outdated(app);
    // GTK delivers only events of the selected kinds, so the handlers connected below depend on
    // this mask.
    gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
    // Beyond the picture the area is black, as the margins of a smaller image are.
    GdkColor black = {0, 0, 0, 0};
    gtk_widget_modify_bg(area, GTK_STATE_NORMAL, &black);
    // Each handler keeps the address of app, which must therefore outlive the area.
    g_signal_connect(area, "expose-event", G_CALLBACK(image_expose), &app);
    g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), &app);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button_press), &app);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button_release), &app);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), &app);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), &app);
    g_signal_connect_after(area, "size-allocate", G_CALLBACK(on_size_allocate), &app);
    g_signal_connect(area, "destroy", G_CALLBACK(on_destroy), &app);
}

view_geometry view_now(const tarvelox_app& app) { return geometry_of(app); }

void view_fit(tarvelox_app& app) {
    app.display.view.fitted = true;
    show(app, fitted(geometry_of(app)));
}

void view_zoom_in(tarvelox_app& app) {
    const view_geometry view = geometry_of(app);
    zoom_about(app, 1, view.area_width / 2, view.area_height / 2);
}

void view_zoom_out(tarvelox_app& app) {
    const view_geometry view = geometry_of(app);
    zoom_about(app, -1, view.area_width / 2, view.area_height / 2);
}

void view_zoom_about(tarvelox_app& app, int steps, int area_x, int area_y) { zoom_about(app, steps, area_x, area_y); }

void view_pan(tarvelox_app& app, int dx_screen, int dy_screen) {
    view_geometry view = geometry_of(app);
    view.left += dx_screen;
    view.top += dy_screen;
    show(app, view);
}

void view_centre_on(tarvelox_app& app, double x, double y, double zoom) {
    view_geometry view = geometry_of(app);
    view.zoom = std::min(zoom, ZOOM_MAX);
    app.display.view.fitted = false;
    view.left = static_cast<int>(std::lround((x + 0.5) * view.zoom - view.area_width / 2.0));
    view.top = static_cast<int>(std::lround((y + 0.5) * view.zoom - view.area_height / 2.0));
    show(app, view);
}

void view_mark_at_pointer(tarvelox_app& app) {
    int x = 0, y = 0;
    if (!pointer_in_area(app, x, y)) {
        status_line_show(app.window, "Put the pointer on the image to mark a suspect there.");
        return;
    }
    mark_at(app, x, y);
}

void view_refresh_readout(tarvelox_app& app) {
    int x = 0, y = 0;
    // During a drag on_motion keeps the readout current, so nothing is done here.
    if (!app.display.view.dragging && pointer_in_area(app, x, y)) read_out(app, geometry_of(app), x, y);
}
