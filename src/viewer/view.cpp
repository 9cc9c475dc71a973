#include "viewer/view.h"

#include <cmath>
#include <string>

#include "gui/main_window.h"
#include "viewer/display.h"
#include "viewer/pixel_readout.h"
#include "viewer/slots.h"

namespace {

// The image area's view: the zoom and whether it follows the area as a fit.
// The scroll position lives in the area's adjustments, which the scroll bars
// and the plain wheel move too.
struct view_state {
    GtkWidget* area = nullptr;
    double zoom = 1.0;
    bool fitted = true;
    bool dragging = false;
    double drag_root_x = 0.0;  // where the left button went down
    double drag_root_y = 0.0;
    int drag_left = 0;  // the scroll position then
    int drag_top = 0;
};

view_state the_view;  // the one image area of the main window

view_geometry geometry_of(const view_state& state) {
    view_geometry view;
    view.image_width = display_width;
    view.image_height = display_height;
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

// Puts the view on screen: the picture's extent and scroll position in the
// area; the slot on show is drawn (and rendered if need be) at the next expose.
void show(view_state& state, view_geometry view) {
    view = clamped(view);
    state.zoom = view.zoom;
    if (state.area == nullptr) return;
    gtk_layout_set_size(GTK_LAYOUT(state.area), static_cast<guint>(picture_width(view)),
                        static_cast<guint>(picture_height(view)));
    gtk_adjustment_set_value(gtk_layout_get_hadjustment(GTK_LAYOUT(state.area)), view.left);
    gtk_adjustment_set_value(gtk_layout_get_vadjustment(GTK_LAYOUT(state.area)), view.top);
    gtk_widget_queue_draw(state.area);
}

void zoom_about(view_state& state, int steps, int area_x, int area_y) {
    const view_geometry view = geometry_of(state);
    const double fit = fitted(view).zoom;
    double zoom = view.zoom;
    for (int i = 0; i < steps; ++i) zoom = zoom_step_in(zoom, fit);
    for (int i = 0; i > steps; --i) zoom = zoom_step_out(zoom, fit);
    state.fitted = zoom == fit;
    show(state, state.fitted ? fitted(view) : zoomed_about(view, zoom, area_x, area_y));
}

void set_readout(const std::string& text) {
    if (window_handles.pixel_value_label != nullptr) {
        gtk_label_set_text(GTK_LABEL(window_handles.pixel_value_label), text.c_str());
    }
}

// The readout for the area pixel (area_x, area_y) of this view.
void read_out(const view_geometry& view, int area_x, int area_y) {
    const int x = image_coordinate(view.zoom, view.left + area_x);
    const int y = image_coordinate(view.zoom, view.top + area_y);
    set_readout(pixel_readout_text(slot_image[slot_on_show()].get(), x, y));
}

// An event's position in area pixels. Events come on the layout's bin window,
// whose origin is the picture's, or on its own window, the area's.
void area_position(GtkWidget* area, GdkWindow* window, double x, double y, int& area_x, int& area_y) {
    area_x = static_cast<int>(std::floor(x));
    area_y = static_cast<int>(std::floor(y));
    if (window == GTK_LAYOUT(area)->bin_window) {
        const view_geometry view = geometry_of(the_view);
        area_x -= view.left;
        area_y -= view.top;
    }
}

gboolean on_scroll(GtkWidget* area, GdkEventScroll* event, gpointer data) {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;  // the scrolled window scrolls
    if (event->direction != GDK_SCROLL_UP && event->direction != GDK_SCROLL_DOWN) return FALSE;
    auto& state = *static_cast<view_state*>(data);
    int area_x = 0, area_y = 0;
    area_position(area, event->window, event->x, event->y, area_x, area_y);
    zoom_about(state, event->direction == GDK_SCROLL_UP ? 1 : -1, area_x, area_y);
    read_out(geometry_of(state), area_x, area_y);
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    auto& state = *static_cast<view_state*>(data);
    const view_geometry view = geometry_of(state);
    state.dragging = true;
    state.drag_root_x = event->x_root;
    state.drag_root_y = event->y_root;
    state.drag_left = view.left;
    state.drag_top = view.top;
    return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != 1) return FALSE;
    static_cast<view_state*>(data)->dragging = false;
    return TRUE;
}

gboolean on_motion(GtkWidget* area, GdkEventMotion* event, gpointer data) {
    auto& state = *static_cast<view_state*>(data);
    int area_x = 0, area_y = 0;
    area_position(area, event->window, event->x, event->y, area_x, area_y);
    if (state.dragging && (event->state & GDK_BUTTON1_MASK)) {
        // Root coordinates: the pointer's place in the area moves with the picture.
        view_geometry view = geometry_of(state);
        view.left = state.drag_left - static_cast<int>(std::lround(event->x_root - state.drag_root_x));
        view.top = state.drag_top - static_cast<int>(std::lround(event->y_root - state.drag_root_y));
        show(state, view);
    } else {
        state.dragging = false;
    }
    read_out(geometry_of(state), area_x, area_y);
    return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    if (!static_cast<view_state*>(data)->dragging) set_readout(PIXEL_READOUT_IDLE);
    return FALSE;
}

// A fitted view refits the new area; any other keeps its zoom and place.
void on_size_allocate(GtkWidget*, GtkAllocation*, gpointer data) {
    auto& state = *static_cast<view_state*>(data);
    const view_geometry view = geometry_of(state);
    show(state, state.fitted ? fitted(view) : view);
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<view_state*>(data)->area = nullptr; }

}  // namespace

void view_attach(GtkWidget* area) {
    the_view = view_state{};
    the_view.area = area;
    display_pictures_outdated();
    gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
    // Beyond the picture the area is black, as the margins of a smaller image are.
    GdkColor black = {0, 0, 0, 0};
    gtk_widget_modify_bg(area, GTK_STATE_NORMAL, &black);
    g_signal_connect(area, "expose-event", G_CALLBACK(image_expose), nullptr);
    g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), &the_view);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button_press), &the_view);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button_release), &the_view);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), &the_view);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), &the_view);
    g_signal_connect_after(area, "size-allocate", G_CALLBACK(on_size_allocate), &the_view);
    g_signal_connect(area, "destroy", G_CALLBACK(on_destroy), &the_view);
}

view_geometry view_now() { return geometry_of(the_view); }

void view_fit() {
    the_view.fitted = true;
    show(the_view, fitted(geometry_of(the_view)));
}

void view_zoom_in() {
    const view_geometry view = geometry_of(the_view);
    zoom_about(the_view, 1, view.area_width / 2, view.area_height / 2);
}

void view_zoom_out() {
    const view_geometry view = geometry_of(the_view);
    zoom_about(the_view, -1, view.area_width / 2, view.area_height / 2);
}

void view_zoom_about(int steps, int area_x, int area_y) { zoom_about(the_view, steps, area_x, area_y); }

void view_pan(int dx_screen, int dy_screen) {
    view_geometry view = geometry_of(the_view);
    view.left += dx_screen;
    view.top += dy_screen;
    show(the_view, view);
}
