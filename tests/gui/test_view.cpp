// SPDX-License-Identifier: GPL-3.0-or-later
// The view of the frame in the real window: the window's size, fit, zoom
// with Ctrl and the wheel about the pointer, panning by drag, the plain
// wheel, the place kept across slots, and the pixel readout (the value as the
// slot shows it or the file holds it, and the sky position).
#include <fitsio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "image/celestial_wcs.h"
#include "image/display_transform.h"
#include "image/sky_position_text.h"
#include "support/fits_fixture.h"
#include "viewer/display.h"
#include "viewer/slots.h"
#include "viewer/view.h"
#include "viewer/zoom_text.h"
#include "window_fixture.h"

namespace {

class view : public real_window_test {
protected:
    void SetUp() override {
        start_window(folder.slash(), folder.slash());
        // The display's own pointer waits in the screen's corner, away from
        // every window (other suites may show theirs on the same display), so
        // that only the events sent here reach the image area.
        gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), gdk_screen_width() - 1,
                                 gdk_screen_height() - 1);
        gdk_flush();
        run_pending_events();
    }

    // Puts an image whose pixel (x, y) is value(x, y), with the deciles given,
    // into slot n and shows it.
    void show_image(int n, int width, int height, const std::function<std::int32_t(int, int)>& value, int lower_decile,
                    int upper_decile) {
        image_ptr image = image_create(width, height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image->at(x, y) = value(x, y);
        }
        image->lower_decile = lower_decile;
        image->upper_decile = upper_decile;
        app.viewer.slot_image[n] = std::move(image);
        gui_imagedisplay(app, n);
        present_slot(app, n);
        app.viewer.current_slot = n;
        run_pending_events();
    }
};

GdkWindow* picture_window(tarvelox_app& app) { return GTK_LAYOUT(app.window.image_view)->bin_window; }

// Sends an event to the image area as the display would, at the area pixel
// (area_x, area_y); the bin window's coordinates are the picture's.
void send(tarvelox_app& app, GdkEvent* event, int area_x, int area_y, double* x, double* y) {
    const view_geometry now = view_now(app);
    event->any.window = GDK_WINDOW(g_object_ref(picture_window(app)));
    *x = now.left + area_x + 0.5;
    *y = now.top + area_y + 0.5;
    gtk_main_do_event(event);
    gdk_event_free(event);
    run_pending_events();
}

void wheel(tarvelox_app& app, int area_x, int area_y, GdkScrollDirection direction, bool with_ctrl) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.direction = direction;
    event->scroll.state = with_ctrl ? GDK_CONTROL_MASK : 0;
    event->scroll.device = gdk_device_get_core_pointer();
    send(app, event, area_x, area_y, &event->scroll.x, &event->scroll.y);
}

// The pointer moves to the area pixel (area_x, area_y); root coordinates
// are the area's, offset by the given origin.
void pointer_to(tarvelox_app& app, int area_x, int area_y, bool left_button_down = false) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.state = left_button_down ? GDK_BUTTON1_MASK : 0;
    event->motion.device = gdk_device_get_core_pointer();
    event->motion.x_root = 1000 + area_x;
    event->motion.y_root = 1000 + area_y;
    send(app, event, area_x, area_y, &event->motion.x, &event->motion.y);
}

void left_button(tarvelox_app& app, GdkEventType type, int area_x, int area_y) {
    GdkEvent* event = gdk_event_new(type);
    event->button.button = 1;
    event->button.device = gdk_device_get_core_pointer();
    event->button.x_root = 1000 + area_x;
    event->button.y_root = 1000 + area_y;
    send(app, event, area_x, area_y, &event->button.x, &event->button.y);
}

// Resizes the main window and lets the display's answer arrive and be
// handled (within a bounded wait).
void resize_window(tarvelox_app& app, int width, int height) {
    gtk_window_resize(GTK_WINDOW(app.window.main_window), width, height);
    for (int i = 0; i < 400; ++i) {
        gdk_flush();
        run_pending_events();
        const GtkAllocation now = app.window.main_window->allocation;
        if (now.width == width && now.height == height) return;
        g_usleep(5000);
    }
}

std::string readout(tarvelox_app& app) { return gtk_label_get_text(GTK_LABEL(app.window.pixel_value_label)); }

// What the readout adds for pixel (x, y) of the FITS file at path.
std::string sky_text_of(const std::string& path, int x, int y) {
    const std::optional<sky_position> sky = fits_pixel_to_sky(path, x, y);
    return sky ? "  " + sky_position_text(*sky) : "(no sky position)";
}

guint32 grey_pixel(int grey) { return static_cast<guint32>(gdk_rgb_xpixel_from_rgb(static_cast<guint32>(grey) * 65793u)); }

int transformed(tarvelox_app& app, int n, std::int32_t value) {
    transform_ptr transform =
        transform_init(*app.viewer.slot_image[n], app.viewer.slot_brightness_factor[n], app.display.transform_type);
    const int grey = transform_do(*transform, static_cast<double>(value));
    transform_free(std::move(transform));
    return grey;
}

// At zoom 1 and above: every pixel of slot n's picture is the grey of the
// one image pixel under it, and the picture is the visible part of the view.
void expect_shows_view(tarvelox_app& app, int n) {
    const view_geometry now = view_now(app);
    ASSERT_GE(now.zoom, 1.0);
    GdkImage* picture = app.window.display_images[n];
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width, visible_width(now));
    ASSERT_EQ(picture->height, visible_height(now));
    const image_record& image = *app.viewer.slot_image[n];
    int mismatches = 0;
    for (int r = 0; r < picture->height; ++r) {
        for (int c = 0; c < picture->width; ++c) {
            const int x = static_cast<int>(std::floor((now.left + c) / now.zoom));
            const int y = static_cast<int>(std::floor((now.top + r) / now.zoom));
            const int grey = x < image.width && y < image.height ? transformed(app, n, image.at(x, y)) : 0;
            if (gdk_image_get_pixel(picture, c, r) != grey_pixel(grey)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "slot " << n << " at zoom " << now.zoom;
}

// The continuous image point under the centre of an area pixel.
double image_x_under(const view_geometry& view, int area_x) { return (picture_column(view, area_x) + 0.5) / view.zoom; }
double image_y_under(const view_geometry& view, int area_y) { return (picture_row(view, area_y) + 0.5) / view.zoom; }

TEST_F(view, the_window_opens_at_most_of_the_screen_with_a_large_image_area) {
    const GtkAllocation window = app.window.main_window->allocation;
    EXPECT_NEAR(window.width, 0.9 * gdk_screen_width(), 0.02 * gdk_screen_width());
    EXPECT_NEAR(window.height, 0.9 * gdk_screen_height(), 0.02 * gdk_screen_height());
    const view_geometry now = view_now(app);
    EXPECT_GT(now.area_width, window.width / 2);
    EXPECT_GT(now.area_height, window.height * 2 / 3);
}

// Four quadrants of distinct levels: which part of the frame a screen pixel
// shows can be told from its grey.
std::int32_t quadrant_value(int x, int y, int width, int height) {
    return 1000 + (x >= width / 2 ? 40 : 0) + (y >= height / 2 ? 80 : 0);
}

TEST_F(view, a_large_frame_opens_fitted_whole_and_a_new_size_fits_again) {
    const int width = 3000, height = 2000;
    show_image(TEMPLATE_SLOT, width, height, [&](int x, int y) { return quadrant_value(x, y, width, height); }, 1000,
               1120);
    view_geometry now = view_now(app);
    const double fit = std::min(static_cast<double>(now.area_width) / width,
                                static_cast<double>(now.area_height) / height);
    EXPECT_DOUBLE_EQ(now.zoom, fit);
    // The whole frame is on screen, filling the area in one direction.
    GdkImage* picture = app.window.display_images[TEMPLATE_SLOT];
    ASSERT_NE(picture, nullptr);
    EXPECT_LE(picture->width, now.area_width);
    EXPECT_LE(picture->height, now.area_height);
    EXPECT_TRUE(picture->width == now.area_width || picture->height == now.area_height);
    EXPECT_NEAR(picture->width, width * fit, 1.0);
    EXPECT_NEAR(picture->height, height * fit, 1.0);
    // Away from the quadrant bounds, every screen pixel shows its quadrant.
    int mismatches = 0;
    for (int r = 0; r < picture->height; r += 7) {
        for (int c = 0; c < picture->width; c += 7) {
            const double x = (c + 0.5) / fit, y = (r + 0.5) / fit;
            if (std::abs(x - width / 2) < 2 / fit || std::abs(y - height / 2) < 2 / fit) continue;
            const int expected = transformed(app, TEMPLATE_SLOT,
                                             quadrant_value(static_cast<int>(x), static_cast<int>(y), width, height));
            if (gdk_image_get_pixel(picture, c, r) != grey_pixel(expected)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // Zoomed in, a frame of the same size keeps the place; a new size fits.
    wheel(app, now.area_width / 2, now.area_height / 2, GDK_SCROLL_UP, true);
    wheel(app, now.area_width / 2, now.area_height / 2, GDK_SCROLL_UP, true);
    const view_geometry zoomed = view_now(app);
    ASSERT_GT(zoomed.zoom, fit);
    show_image(SUBJECT_SLOT, width, height, [](int, int) { return 1000; }, 990, 1010);
    EXPECT_EQ(view_now(app), zoomed);
    show_image(SUBJECT_SLOT, 2500, 2400, [](int, int) { return 1000; }, 990, 1010);
    now = view_now(app);
    EXPECT_DOUBLE_EQ(now.zoom, std::min(static_cast<double>(now.area_width) / 3000,
                                        static_cast<double>(now.area_height) / 2400));
    EXPECT_EQ(now.left, 0);
    EXPECT_EQ(now.top, 0);
}

TEST_F(view, a_small_frame_is_drawn_on_screen_pixel_for_pixel) {
    const int width = 120, height = 90;
    auto value = [](int x, int y) { return 900 + 3 * x + 5 * y; };
    show_image(TEMPLATE_SLOT, width, height, value, 950, 1300);
    ASSERT_EQ(view_now(app).zoom, 1.0);  // fit never enlarges
    // What the area draws, read back: the frame at 1:1 in the area's middle,
    // black about it. The drawing goes to a pixmap, which reads back whatever
    // else is on the display (the area's own window is drawn through its
    // toplevel and may be covered by other windows).
    const view_geometry now = view_now(app);
    const int area_width = now.area_width, area_height = now.area_height;
    const int left = margin_left(now), top = margin_top(now);
    EXPECT_EQ(left, (area_width - width) / 2);
    EXPECT_EQ(top, (area_height - height) / 2);
    ASSERT_GE(left, 5);
    ASSERT_GE(top, 5);
    GdkPixmap* drawn = gdk_pixmap_new(picture_window(app), area_width, area_height, -1);
    gdk_window_redirect_to_drawable(picture_window(app), drawn, 0, 0, 0, 0, area_width, area_height);
    gdk_window_invalidate_rect(picture_window(app), nullptr, FALSE);
    gdk_window_process_updates(picture_window(app), TRUE);
    gdk_window_remove_redirection(picture_window(app));
    GdkImage* shown = gdk_drawable_get_image(drawn, left - 5, top - 5, width + 10, height + 10);
    g_object_unref(drawn);
    ASSERT_NE(shown, nullptr);
    int mismatches = 0;
    for (int y = 0; y < height + 10; ++y) {
        for (int x = 0; x < width + 10; ++x) {
            const int ix = x - 5, iy = y - 5;
            const bool inside = ix >= 0 && ix < width && iy >= 0 && iy < height;
            const int grey = inside ? transformed(app, TEMPLATE_SLOT, value(ix, iy)) : 0;
            if (gdk_image_get_pixel(shown, x, y) != grey_pixel(grey)) ++mismatches;
        }
    }
    g_object_unref(shown);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(view, ctrl_wheel_steps_the_zoom_about_the_pointer) {
    const int size = 2048;
    show_image(TEMPLATE_SLOT, size, size, [](int x, int y) { return 1000 + (x * 3 + y * 7) % 200; }, 1000, 1200);
    const view_geometry start = view_now(app);
    const double fit = start.zoom;
    ASSERT_LT(fit, 0.5);
    ASSERT_GT(fit, 0.25);  // the steps below assume a fit between 1/4 and 1/2
    const int pointer_x = start.area_width / 3, pointer_y = start.area_height / 2;

    struct step {
        GdkScrollDirection direction;
        double zoom;
    };
    const step steps[] = {{GDK_SCROLL_UP, 0.5},     {GDK_SCROLL_UP, 1.0},     {GDK_SCROLL_UP, 2.0},
                          {GDK_SCROLL_UP, 4.0},     {GDK_SCROLL_UP, 8.0},     {GDK_SCROLL_UP, 8.0},
                          {GDK_SCROLL_DOWN, 4.0},   {GDK_SCROLL_DOWN, 2.0},   {GDK_SCROLL_DOWN, 1.0},
                          {GDK_SCROLL_DOWN, 0.5},   {GDK_SCROLL_DOWN, fit},   {GDK_SCROLL_DOWN, fit}};
    double x = image_x_under(start, pointer_x), y = image_y_under(start, pointer_y);
    for (const step& s : steps) {
        wheel(app, pointer_x, pointer_y, s.direction, true);
        const view_geometry now = view_now(app);
        EXPECT_DOUBLE_EQ(now.zoom, s.zoom);
        // Where the zoomed frame is larger than the area, the image point
        // under the pointer stays within half a screen pixel; where it is
        // not, the frame lies in the area's middle, unscrolled.
        const double now_x = image_x_under(now, pointer_x);
        const double now_y = image_y_under(now, pointer_y);
        if (picture_width(now) > now.area_width) EXPECT_NEAR(now_x, x, 0.5 / now.zoom + 1e-9) << now.zoom;
        else EXPECT_EQ(now.left, 0);
        if (picture_height(now) > now.area_height) EXPECT_NEAR(now_y, y, 0.5 / now.zoom + 1e-9) << now.zoom;
        else EXPECT_EQ(now.top, 0);
        x = now_x;
        y = now_y;
        if (now.zoom >= 1.0) expect_shows_view(app, TEMPLATE_SLOT);
        // The layout scrolls over the whole zoomed frame, or over the area
        // where the frame is smaller (nothing to scroll).
        guint extent_x = 0, extent_y = 0;
        gtk_layout_get_size(GTK_LAYOUT(app.window.image_view), &extent_x, &extent_y);
        EXPECT_EQ(static_cast<int>(extent_x), std::max(picture_width(now), now.area_width));
        EXPECT_EQ(static_cast<int>(extent_y), std::max(picture_height(now), now.area_height));
    }
    EXPECT_EQ(view_now(app), start);
}

std::string zoom_label(tarvelox_app& app) { return gtk_label_get_text(GTK_LABEL(app.window.zoom_label)); }

std::string fit_text(tarvelox_app& app) {
    return "Fit (" + std::to_string(std::lround(100.0 * view_now(app).zoom)) + "%)";
}

// The zoom label follows every way the zoom changes: the keys' steps, the
// wheel, F, a new frame and a fitted view's new area.
TEST_F(view, the_zoom_label_says_the_zoom_and_the_fit) {
    EXPECT_EQ(zoom_label(app), "Fit (100%)");  // nothing loaded: a fit at 1:1
    show_image(TEMPLATE_SLOT, 2048, 2048, [](int x, int y) { return 1000 + (x + y) % 100; }, 1000, 1100);
    ASSERT_LT(view_now(app).zoom, 0.5);
    ASSERT_GT(view_now(app).zoom, 0.25);
    const double fit = view_now(app).zoom;
    const std::string fitted = fit_text(app);
    EXPECT_EQ(zoom_label(app), fitted);
    struct step {
        std::function<void()> action;
        std::string label;
    };
    const int middle_x = view_now(app).area_width / 2, middle_y = view_now(app).area_height / 2;
    const step steps[] = {
        {[&] { view_zoom_in(app); }, "Zoom 1:2"},
        {[&] { view_zoom_in(app); }, "Zoom 1:1"},
        {[&] { wheel(app, middle_x, middle_y, GDK_SCROLL_UP, true); }, "Zoom 2:1"},
        {[&] { view_pan(app, 100, 100); }, "Zoom 2:1"},
        {[&] { view_zoom_out(app); }, "Zoom 1:1"},
        {[&] { view_zoom_out(app); }, "Zoom 1:2"},
        {[&] { view_zoom_out(app); }, fitted},
        {[&] { view_zoom_in(app); }, "Zoom 1:2"},
        {[&] { view_fit(app); }, fitted},
    };
    for (const step& s : steps) {
        s.action();
        run_pending_events();
        EXPECT_EQ(zoom_label(app), s.label) << "at zoom " << view_now(app).zoom;
    }

    // A fitted view that gets a smaller area fits it, and says so.
    const GtkAllocation before = app.window.main_window->allocation;
    resize_window(app, before.width - 300, before.height - 300);
    ASSERT_LT(view_now(app).zoom, fit - 0.01);
    EXPECT_EQ(zoom_label(app), fit_text(app));
    EXPECT_NE(zoom_label(app), fitted);

    // A frame smaller than the area opens fitted at 1:1.
    view_zoom_in(app);
    show_image(TEMPLATE_SLOT, 100, 80, [](int, int) { return 1000; }, 1000, 1100);
    EXPECT_EQ(zoom_label(app), "Fit (100%)");
    view_zoom_in(app);
    EXPECT_EQ(zoom_label(app), "Zoom 2:1");
}

TEST(zoom_text, names_whole_ratios_and_otherwise_the_percentage) {
    struct case_ {
        double zoom;
        bool fitted;
        const char* text;
    };
    const case_ cases[] = {
        {0.38, true, "Fit (38%)"},   {1.0, true, "Fit (100%)"},  {0.004, true, "Fit (0.4%)"},
        {1.0, false, "Zoom 1:1"},    {8.0, false, "Zoom 8:1"},    {0.125, false, "Zoom 1:8"},
        {0.5, false, "Zoom 1:2"},    {0.3, false, "Zoom 30%"},    {1.5, false, "Zoom 150%"},
    };
    for (const case_& c : cases) EXPECT_EQ(zoom_text(c.zoom, c.fitted), c.text) << c.zoom << " " << c.fitted;
}

TEST_F(view, drag_pans_the_wheel_scrolls_and_every_slot_keeps_the_place) {
    const int size = 1500;
    auto value = [](int x, int y) { return 1000 + (x * 5 + y * 11) % 300; };
    show_image(SUBJECT_SLOT, size, size, value, 1000, 1300);
    show_image(TEMPLATE_SLOT, size, size, [&](int x, int y) { return value(y, x); }, 1000, 1300);
    const view_geometry start = view_now(app);
    wheel(app, 0, 0, GDK_SCROLL_UP, true);
    while (view_now(app).zoom < 2.0) wheel(app, 0, 0, GDK_SCROLL_UP, true);
    const view_geometry zoomed = view_now(app);
    ASSERT_EQ(zoomed.zoom, 2.0);
    ASSERT_LE(zoomed.left, 1);  // zoomed about the corner
    ASSERT_LE(zoomed.top, 1);

    // Dragging the picture up and left by (100, 60) shows what lay beyond.
    left_button(app, GDK_BUTTON_PRESS, 400, 300);
    pointer_to(app, 350, 270, true);
    pointer_to(app, 300, 240, true);
    left_button(app, GDK_BUTTON_RELEASE, 300, 240);
    view_geometry now = view_now(app);
    EXPECT_EQ(now.left, zoomed.left + 100);
    EXPECT_EQ(now.top, zoomed.top + 60);
    EXPECT_EQ(now.zoom, 2.0);
    expect_shows_view(app, TEMPLATE_SLOT);
    pointer_to(app, 200, 100);  // no button held: no pan
    EXPECT_EQ(view_now(app), now);

    // The plain wheel scrolls down and leaves the zoom.
    wheel(app, 200, 100, GDK_SCROLL_DOWN, false);
    now = view_now(app);
    EXPECT_GT(now.top, zoomed.top + 60);
    EXPECT_EQ(now.left, zoomed.left + 100);
    EXPECT_EQ(now.zoom, 2.0);

    // The subject shows the same place.
    click("(S)ubject");
    run_pending_events();
    EXPECT_EQ(view_now(app), now);
    expect_shows_view(app, SUBJECT_SLOT);

    // Panning is clamped at the frame's edges; fit shows the whole frame again.
    view_pan(app, -100000, 100000);
    now = view_now(app);
    EXPECT_EQ(now.left, 0);
    EXPECT_EQ(now.top, picture_height(now) - now.area_height);
    view_fit(app);
    EXPECT_EQ(view_now(app), start);
}

TEST_F(view, a_fitted_view_follows_the_area_and_a_faint_star_stays_visible) {
    // The window made lower so that a 2048 x 2048 frame fits into 600 pixels.
    const GtkAllocation window = app.window.main_window->allocation;
    const int overhead = window.height - view_now(app).area_height;
    resize_window(app, window.width, 600 + overhead);
    ASSERT_EQ(view_now(app).area_height, 600);

    // Sky of 1000 with a little pattern noise; 3 x 3 stars of 1300 on a
    // diagonal, so that they fall at every phase of the screen pixels.
    const int size = 2048;
    struct star {
        int x, y;
    };
    std::vector<star> stars;
    for (int k = 0; k < 40; ++k) stars.push_back({60 + 49 * k, 40 + 47 * k});
    auto value = [&](int x, int y) {
        for (const star& s : stars) {
            if (x >= s.x && x < s.x + 3 && y >= s.y && y < s.y + 3) return 1300;
        }
        return 995 + (x * 7 + y * 13) % 11;
    };
    show_image(TEMPLATE_SLOT, size, size, value, 995, 1005);
    const view_geometry fitted = view_now(app);
    EXPECT_DOUBLE_EQ(fitted.zoom, 600.0 / size);
    GdkImage* picture = app.window.display_images[TEMPLATE_SLOT];
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->height, 600);

    // Grey level of a screen pixel, read back through the visual's colour.
    auto grey_at = [&](int c, int r) {
        const guint32 pixel = gdk_image_get_pixel(picture, c, r);
        for (int g = 0; g < 256; ++g) {
            if (grey_pixel(g) == pixel) return g;
        }
        return -1;
    };
    std::vector<bool> near_star(static_cast<std::size_t>(picture->width) * picture->height, false);
    for (const star& s : stars) {
        const int c0 = static_cast<int>(s.x * fitted.zoom), r0 = static_cast<int>(s.y * fitted.zoom);
        for (int r = std::max(r0 - 2, 0); r <= std::min(r0 + 3, picture->height - 1); ++r) {
            for (int c = std::max(c0 - 2, 0); c <= std::min(c0 + 3, picture->width - 1); ++c) {
                near_star[static_cast<std::size_t>(r) * picture->width + c] = true;
            }
        }
    }
    int sky_max = 0;
    for (int r = 0; r < picture->height; ++r) {
        for (int c = 0; c < picture->width; ++c) {
            if (!near_star[static_cast<std::size_t>(r) * picture->width + c]) sky_max = std::max(sky_max, grey_at(c, r));
        }
    }
    const int sky_at_one = transformed(app, TEMPLATE_SLOT, 1005);
    EXPECT_LE(sky_max, sky_at_one);  // the mean of the sky stays within the sky's levels
    for (const star& s : stars) {
        const int c0 = static_cast<int>(s.x * fitted.zoom), r0 = static_cast<int>(s.y * fitted.zoom);
        int peak = 0;
        for (int r = r0 - 1; r <= r0 + 2; ++r) {
            for (int c = c0 - 1; c <= c0 + 2; ++c) peak = std::max(peak, grey_at(c, r));
        }
        EXPECT_GT(peak, sky_max + 20) << "star at " << s.x << "," << s.y;
    }

    // A taller area refits; a zoomed view keeps its zoom when the area changes.
    resize_window(app, window.width, 800 + overhead);
    EXPECT_EQ(view_now(app).area_height, 800);
    EXPECT_DOUBLE_EQ(view_now(app).zoom, 800.0 / size);
    view_zoom_in(app);
    const double zoomed = view_now(app).zoom;
    resize_window(app, window.width, 700 + overhead);
    EXPECT_EQ(view_now(app).area_height, 700);
    EXPECT_EQ(view_now(app).zoom, zoomed);
}

struct readout_case {
    int zoom_steps;  // steps in from fit: 2 is 1:1 and 5 is 8:1 for this frame
    int image_x, image_y;
    const char* text;
};

class pixel_readout : public view, public testing::WithParamInterface<readout_case> {};

TEST_P(pixel_readout, shows_the_value_and_place_under_the_pointer) {
    // A wide frame, so that at fit the area below it lies outside the image;
    // its pixel (x, y) is 10 x + y, blank along the row 300.
    const int width = 4000, height = 1000;
    show_image(TEMPLATE_SLOT, width, height, [](int x, int y) { return y == 300 ? BLANK_VALUE : 10 * x + y; }, 1000,
               30000);
    for (int i = 0; i < GetParam().zoom_steps; ++i) view_zoom_in(app);
    // Pans the point towards the middle of the area (as far as the edges let it).
    const view_geometry zoomed = view_now(app);
    view_pan(app, static_cast<int>(GetParam().image_x * zoomed.zoom) - zoomed.area_width / 2 - zoomed.left,
             static_cast<int>(GetParam().image_y * zoomed.zoom) - zoomed.area_height / 2 - zoomed.top);
    const view_geometry now = view_now(app);
    // The area pixel whose centre lies over the image pixel's centre.
    const int area_x = static_cast<int>(std::floor((GetParam().image_x + 0.5) * now.zoom)) - now.left +
                       margin_left(now);
    const int area_y = static_cast<int>(std::floor((GetParam().image_y + 0.5) * now.zoom)) - now.top +
                       margin_top(now);
    ASSERT_TRUE(area_x >= 0 && area_x < now.area_width && area_y >= 0 && area_y < now.area_height);
    pointer_to(app, area_x, area_y);
    EXPECT_EQ(readout(app), GetParam().text);
    // Over the image during a drag and drop, the readout has its own text.
    image_drag_motion(app.window.image_view, nullptr, area_x, area_y, 0, &app);
    if (GetParam().image_y < height) {
        EXPECT_EQ(readout(app), "Pixel value: --  (--,--)");
    }
}

// A slot button under a pointer that stays put: the readout follows the slot
// now on show, without waiting for the pointer to move.
TEST_F(view, the_readout_follows_the_slot_on_show_under_a_still_pointer) {
    show_image(SUBJECT_SLOT, 300, 200, [](int x, int y) { return 2000 + x + y; }, 2000, 2400);
    show_image(TEMPLATE_SLOT, 300, 200, [](int x, int y) { return 5000 + x + y; }, 5000, 5400);
    const view_geometry now = view_now(app);
    ASSERT_EQ(now.zoom, 1.0);
    // Over the image's pixel (20, 30).
    if (!pointer_warped_to(app.window.image_view, 20 + margin_left(now), 30 + margin_top(now))) {
        GTEST_SKIP() << "this display does not move its pointer";
    }
    click("(S)ubject");
    EXPECT_EQ(readout(app), "Pixel value: 2050  (20,30)");
    click("(T)emplate");
    EXPECT_EQ(readout(app), "Pixel value: 5050  (20,30)");
}

// A 200 x 160 FITS image with a TAN header whose reference position is
// (ra, dec); its pixel (x, y) holds value(x, y).
void write_wcs_image(const std::string& path, int bitpix, double ra, double dec,
                     const std::function<double(int, int)>& value) {
    fits_fixture fixture;
    fixture.width = 200;
    fixture.height = 160;
    fixture.bitpix = bitpix;
    for (int y = 0; y < fixture.height; ++y) {
        for (int x = 0; x < fixture.width; ++x) fixture.values.push_back(value(x, y));
    }
    fixture.text_keys = {{"OBJECT", "NGC 7331"}, {"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}};
    fixture.number_keys = {{"CRPIX1", 100.5}, {"CRPIX2", 80.5}, {"CRVAL1", ra},   {"CRVAL2", dec},
                           {"CD1_1", -0.0002}, {"CD1_2", 0.0},  {"CD2_1", 0.0},   {"CD2_2", 0.0002}};
    write_fits_fixture(path, fixture);
}

// Each slot under the pointer, as the user reads it: a floating-point
// template's value as its file holds it, the subject's value, the aligned
// template as matched to the subject, the Result's signed difference and
// its signal to noise; the template through its own file's WCS, the others
// through the subject's.
TEST_F(view, the_readout_gives_each_slot_its_value_and_sky_position) {
    const std::string template_file = folder.slash() + "t.fits", subject_file = folder.slash() + "s.fits";
    write_wcs_image(template_file, FLOAT_IMG, 339.2669, 34.4160, [](int x, int y) { return 1000.25 + x + 0.5 * y; });
    write_wcs_image(subject_file, USHORT_IMG, 339.2700, 34.4180, [](int x, int y) { return 2000 + x + y; });
    for (const auto& [slot, name] : {std::pair{TEMPLATE_SLOT, "t.fits"}, std::pair{SUBJECT_SLOT, "s.fits"}}) {
        set_slot_filename(app.viewer, slot, name);
        load_slot(app, slot, load_reporting::dialogs);
    }
    ASSERT_NE(app.viewer.slot_image[TEMPLATE_SLOT], nullptr);
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    // The aligned template, its match to the subject and their difference,
    // as the blink makes them.
    app.viewer.slot_image[ALIGNED_SLOT] = image_create(200, 160, 1500);
    app.viewer.aligned_matched = image_create(200, 160, 1800);
    app.viewer.slot_image[RESULT_SLOT] = image_create(200, 160, DIFFERENCE_ZERO);
    app.viewer.slot_image[RESULT_SLOT]->at(60, 50) = DIFFERENCE_ZERO + 2492;
    app.viewer.slot_image[RESULT_SLOT]->at(61, 50) = BLANK_VALUE;
    app.viewer.slot_image[RESULT_SLOT]->sky_noise = 300.0;
    app.viewer.result_is_difference = true;

    const std::optional<sky_position> template_sky = fits_pixel_to_sky(template_file, 60, 50);
    const std::optional<sky_position> subject_sky = fits_pixel_to_sky(subject_file, 60, 50);
    ASSERT_TRUE(template_sky && subject_sky);
    const std::string on_template = "  " + sky_position_text(*template_sky);
    const std::string on_subject = "  " + sky_position_text(*subject_sky);
    ASSERT_NE(on_template, on_subject);

    struct slot_case {
        int slot;
        int x;
        std::string text;
    };
    const slot_case cases[] = {
        {TEMPLATE_SLOT, 60, "Pixel value: 1085.25  (60,50)" + on_template},
        {SUBJECT_SLOT, 60, "Pixel value: 2110  (60,50)" + on_subject},
        {ALIGNED_SLOT, 60, "Pixel value: 1800  (60,50)" + on_subject},
        {RESULT_SLOT, 60, "Difference: +2492, S/N +8.3  (60,50)" + on_subject},
        {RESULT_SLOT, 61, "Pixel value: blank  (61,50)" + sky_text_of(subject_file, 61, 50)},
        {RESULT_SLOT, 250, "Pixel value: --  (--,--)"},
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", x " << c.x);
        gui_imagedisplay(app, c.slot);
        present_slot(app, c.slot);
        app.viewer.current_slot = c.slot;
        run_pending_events();
        const view_geometry now = view_now(app);
        ASSERT_EQ(now.zoom, 1.0);  // the small frame shows 1:1 in the area's middle
        pointer_to(app, c.x + margin_left(now), 50 + margin_top(now));
        EXPECT_EQ(readout(app), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(view, pixel_readout,
                         testing::Values(readout_case{2, 1234, 567, "Pixel value: 12907  (1234,567)"},
                                         readout_case{2, 3999, 999, "Pixel value: 40989  (3999,999)"},
                                         readout_case{0, 2000, 1200, "Pixel value: --  (--,--)"},
                                         readout_case{5, 1234, 567, "Pixel value: 12907  (1234,567)"},
                                         readout_case{5, 17, 300, "Pixel value: blank  (17,300)"},
                                         readout_case{5, 3999, 0, "Pixel value: 39990  (3999,0)"}));

}  // namespace
