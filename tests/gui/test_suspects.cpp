// SPDX-License-Identifier: GPL-3.0-or-later
// Suspects marked in the real window: Ctrl + click and the key C mark one at
// the pointer and write suspects.csv (with the sky position when the subject
// has a celestial WCS), a click on a mark removes it, marks of an earlier
// session show again on their subject only, the key H hides and shows them,
// and a file that cannot be kept is said rather than taken for a mark.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "key_events.h"
#include "marks/suspects_file.h"
#include "image/celestial_wcs.h"
#include "support/fits_fixture.h"
#include "viewer/slot_overlays.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

constexpr int WIDTH = 200;
constexpr int HEIGHT = 160;

std::int32_t value_at(int x, int y) { return 1000 + 3 * x + 7 * y; }

class suspects : public real_window_test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder.path() / "out");
        start_window(folder.slash(), (folder.path() / "out").string() + "/");
        write_image("s.fits", true, "NGC 7331");
        write_image("t.fits", false, "NGC 7331");
        write_image("other.fits", false, "M 51");
    }

    void write_image(const std::string& name, bool with_wcs, const std::string& object) {
        fits_fixture fixture;
        fixture.width = WIDTH;
        fixture.height = HEIGHT;
        fixture.bitpix = 20;  // unsigned 16-bit
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) fixture.values.push_back(value_at(x, y));
        }
        fixture.text_keys = {{"OBJECT", object}};
        if (with_wcs) {
            fixture.text_keys.push_back({"CTYPE1", "RA---TAN"});
            fixture.text_keys.push_back({"CTYPE2", "DEC--TAN"});
            fixture.number_keys = {{"CRPIX1", 100.5}, {"CRPIX2", 80.5}, {"CRVAL1", 339.2669}, {"CRVAL2", 34.4160},
                                   {"CD1_1", -0.0002}, {"CD1_2", 0.0},  {"CD2_1", 0.0},       {"CD2_2", 0.0002}};
        }
        write_fits_fixture((folder.path() / name).string(), fixture);
    }

    void load(int slot, const std::string& name) {
        set_slot_filename(app.viewer, slot, name);
        load_slot(app, slot, load_reporting::dialogs);
        run_pending_events();
    }

    void load_pair(const std::string& subject = "s.fits") {
        load(TEMPLATE_SLOT, "t.fits");
        load(SUBJECT_SLOT, subject);
        click("(S)ubject");
        run_pending_events();
        ASSERT_EQ(view_now(app).zoom, 1.0);  // the small frame shows 1:1 in the area's middle
        ASSERT_EQ(view_now(app).left, 0);
    }

    // A press of the left button over the image pixel (x, y), as the display
    // sends it (in the bin window, where the picture sits in the area's middle).
    void ctrl_click(int x, int y, guint state = GDK_CONTROL_MASK) {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(GTK_LAYOUT(app.window.image_view)->bin_window));
        event->button.button = 1;
        event->button.state = state;
        event->button.device = gdk_device_get_core_pointer();
        event->button.x = x + margin_left(view_now(app)) + 0.5;
        event->button.y = y + margin_top(view_now(app)) + 0.5;
        gtk_main_do_event(event);
        gdk_event_free(event);
        run_pending_events();
    }

    std::vector<suspect_mark> kept() {
        std::vector<suspect_mark> marks;
        std::string error;
        EXPECT_TRUE(suspects_read(suspects_file(), marks, error)) << error;
        return marks;
    }

    std::string suspects_file() const { return (folder.path() / "out" / SUSPECTS_FILE).string(); }
    std::string status() const { return status_line_text(app.window); }
};

// Whether any pixel of the drawable's rectangle is the marks' green.
bool green_in(GdkDrawable* drawable, int left, int top, int width, int height) {
    GdkImage* image = gdk_drawable_get_image(drawable, left, top, width, height);
    if (image == nullptr) return false;
    const guint32 green = static_cast<guint32>(gdk_rgb_xpixel_from_rgb(0x00ff00));
    bool found = false;
    for (int j = 0; j < image->height && !found; ++j) {
        for (int i = 0; i < image->width && !found; ++i) found = gdk_image_get_pixel(image, i, j) == green;
    }
    g_object_unref(image);
    return found;
}

// Whether any pixel of the drawn area within the square about image pixel
// (x, y) (at 1:1, the picture at its margins) is the marks' green.
bool green_near(GdkDrawable* drawable, const view_geometry& view, int x, int y, int half) {
    x += margin_left(view);
    y += margin_top(view);
    return green_in(drawable, x - half, y - half, 2 * half + 1, 2 * half + 1);
}

// What is drawn over the area as slot n shows it, on a black pixmap of
// the window's depth and the area's size; read it at image pixels with green_near.
GdkPixmap* draw_marks(tarvelox_app& app, int n = SUBJECT_SLOT) {
    GdkWindow* window = GTK_LAYOUT(app.window.image_view)->bin_window;
    const view_geometry view = view_now(app);
    GdkPixmap* pixmap = gdk_pixmap_new(window, view.area_width, view.area_height, -1);
    GdkGC* gc = gdk_gc_new(pixmap);
    const GdkColor black = {0, 0, 0, 0};
    gdk_gc_set_rgb_fg_color(gc, &black);
    gdk_draw_rectangle(pixmap, gc, TRUE, 0, 0, view.area_width, view.area_height);
    g_object_unref(gc);
    const GdkRectangle all = {0, 0, view.area_width, view.area_height};
    overlays_draw(app, n, pixmap, view, all);
    return pixmap;
}

TEST_F(suspects, ctrl_click_marks_with_the_sky_position_and_a_click_on_the_mark_removes_it) {
    load_pair();
    ctrl_click(60, 50, 0);  // a plain press starts a drag, marks nothing
    EXPECT_FALSE(std::filesystem::exists(suspects_file()));

    ctrl_click(60, 50);
    std::vector<suspect_mark> marks = kept();
    ASSERT_EQ(marks.size(), 1u);
    const suspect_mark& mark = marks[0];
    EXPECT_EQ(mark.subject, "s.fits");
    EXPECT_EQ(mark.object, "NGC7331");  // as the viewer names the object
    EXPECT_EQ(mark.template_file, "t.fits");
    EXPECT_EQ(mark.x, 60.0);
    EXPECT_EQ(mark.y, 50.0);
    EXPECT_EQ(mark.value, std::to_string(value_at(60, 50)));
    const std::optional<sky_position> sky = fits_pixel_to_sky(folder.slash() + "s.fits", 60, 50);
    ASSERT_TRUE(sky);
    EXPECT_NEAR(std::stod(mark.ra), sky->ra_degrees, 1e-6);
    EXPECT_NEAR(std::stod(mark.dec), sky->dec_degrees, 1e-6);
    EXPECT_EQ(mark.time.size(), 20u) << mark.time;  // 2026-12-21T19:30:05Z
    EXPECT_EQ(status().rfind("Suspect marked at (60,50) of s.fits (RA ", 0), 0u) << status();
    EXPECT_NE(status().find("; 1 mark on this subject."), std::string::npos) << status();

    // Drawn about the pixel's centre, on the slots in the subject's frame alike.
    const int r = static_cast<int>(std::lround(suspect_circle_radius(1.0)));
    for (int n : {SUBJECT_SLOT, ALIGNED_SLOT, RESULT_SLOT}) {
        GdkPixmap* drawn = draw_marks(app, n);
        EXPECT_TRUE(green_near(drawn, view_now(app), 60 + r, 50, 1)) << n;
        EXPECT_TRUE(green_near(drawn, view_now(app), 60, 50 - r, 1)) << n;
        EXPECT_FALSE(green_near(drawn, view_now(app), 60, 50, r / 2)) << n;
        g_object_unref(drawn);
    }

    // A second mark elsewhere, then a click near the first removes only it.
    ctrl_click(150, 120);
    ASSERT_EQ(kept().size(), 2u);
    ctrl_click(62, 51);
    marks = kept();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x, 150.0);
    EXPECT_EQ(status(), "Suspect mark at (60,50) of s.fits removed; 1 mark on this subject.");
    EXPECT_EQ(app.viewer.suspects, marks);
}

TEST_F(suspects, marks_of_an_earlier_session_show_again_on_their_subject_only) {
    std::string error;
    const std::vector<suspect_mark> earlier = {
        {"2026-12-20T22:00:00Z", "s.fits", "NGC 7331", "t.fits", 40, 30, "1250", "", ""},
        {"2026-12-20T22:05:00Z", "other.fits", "M 51", "t.fits", 120, 90, "1570", "", ""}};
    ASSERT_TRUE(suspects_write(suspects_file(), earlier, output_guard{}, error)) << error;
    load_pair();
    EXPECT_EQ(app.viewer.suspects, earlier);
    const int r = static_cast<int>(std::lround(suspect_circle_radius(1.0)));
    GdkPixmap* drawn = draw_marks(app);
    EXPECT_TRUE(green_near(drawn, view_now(app), 40 + r, 30, 1));
    EXPECT_FALSE(green_near(drawn, view_now(app), 120 + r, 90, 2));  // another subject's mark
    g_object_unref(drawn);

    load(SUBJECT_SLOT, "other.fits");
    drawn = draw_marks(app);
    EXPECT_FALSE(green_near(drawn, view_now(app), 40 + r, 30, 2));
    EXPECT_TRUE(green_near(drawn, view_now(app), 120 + r, 90, 1));
    g_object_unref(drawn);

    // A mark on a subject without WCS has no sky position; the earlier rows stay.
    ctrl_click(10, 10);
    const std::vector<suspect_mark> marks = kept();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], earlier[0]);
    EXPECT_EQ(marks[1], earlier[1]);
    EXPECT_TRUE(marks[2].ra.empty());
    EXPECT_TRUE(marks[2].dec.empty());
    EXPECT_EQ(status(), "Suspect marked at (10,10) of other.fits; 2 marks on this subject.");
}

// The template is in its own frame: a mark lies on it by the alignment's
// orientation, and before there is one it is neither drawn nor made there.
// Rows edited by hand with marks far outside the frame, or not numbers, are
// kept but not drawn; the mark inside the frame is drawn as ever. (Drawn in
// integer screen coordinates, x = 4e9 was a signed overflow that the
// sanitizer build stops at.)
TEST_F(suspects, marks_far_outside_the_frame_are_not_drawn) {
    std::string error;
    const std::vector<suspect_mark> rows = {
        {"2026-12-20T22:00:00Z", "s.fits", "NGC 7331", "t.fits", 4e9, 30, "1250", "", ""},
        {"2026-12-20T22:00:01Z", "s.fits", "NGC 7331", "t.fits", -4e9, -4e9, "1250", "", ""},
        {"2026-12-20T22:00:02Z", "s.fits", "NGC 7331", "t.fits", 1e308, std::nan(""), "1250", "", ""},
        {"2026-12-20T22:00:03Z", "s.fits", "NGC 7331", "t.fits", 40, 30, "1250", "", ""}};
    ASSERT_TRUE(suspects_write(suspects_file(), rows, output_guard{}, error)) << error;
    load_pair();
    EXPECT_EQ(app.viewer.suspects.size(), rows.size());
    const int r = static_cast<int>(std::lround(suspect_circle_radius(1.0)));
    for (int n : {SUBJECT_SLOT, ALIGNED_SLOT, RESULT_SLOT}) {
        GdkPixmap* drawn = draw_marks(app, n);
        EXPECT_TRUE(green_near(drawn, view_now(app), 40 + r, 30, 1)) << n;
        EXPECT_FALSE(green_near(drawn, view_now(app), 10, 30, 2)) << n;  // no line from a far mark across the frame
        g_object_unref(drawn);
    }
}

TEST_F(suspects, on_the_template_marks_follow_the_alignment) {
    load_pair();
    click("(T)emplate");
    ctrl_click(60, 50);
    EXPECT_EQ(status(), "Align the pair to mark a suspect on the template: until then its pixels are not the "
                        "subject's.");
    EXPECT_FALSE(std::filesystem::exists(suspects_file()));
    click("(S)ubject");
    ctrl_click(70, 40);
    ASSERT_EQ(kept().size(), 1u);
    const int r = static_cast<int>(std::lround(suspect_circle_radius(1.0)));
    GdkPixmap* drawn = draw_marks(app, TEMPLATE_SLOT);
    EXPECT_FALSE(green_near(drawn, view_now(app), 70 + r, 40, 2));  // not aligned: nothing on the template
    g_object_unref(drawn);

    // As an alignment would leave it: the subject shifted and turned against the template.
    const orientation fit{-12.0, 9.0, 0.05, false};
    app.viewer.aligned_orientation = fit;
    const pixel_point on_template = template_point_of(fit, {70, 40});
    const int tx = static_cast<int>(std::lround(on_template.x)), ty = static_cast<int>(std::lround(on_template.y));
    drawn = draw_marks(app, TEMPLATE_SLOT);
    EXPECT_TRUE(green_near(drawn, view_now(app), tx + r, ty, 2));
    EXPECT_FALSE(green_near(drawn, view_now(app), 70 + r, 40, 1));
    g_object_unref(drawn);

    // A Ctrl + click on the template there finds the mark; a new one is kept in the subject's pixels.
    click("(T)emplate");
    ctrl_click(tx, ty);
    EXPECT_TRUE(kept().empty()) << status();
    ctrl_click(tx, ty);
    const std::vector<suspect_mark> marks = kept();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NEAR(marks[0].x, 70.0, 1.0);
    EXPECT_NEAR(marks[0].y, 40.0, 1.0);

    // A new load forgets the orientation.
    load(TEMPLATE_SLOT, "t.fits");
    EXPECT_FALSE(app.viewer.aligned_orientation);
}

// Whether any pixel of the drawn area is the marks' green.
bool any_green(GdkDrawable* drawable) {
    int width = 0, height = 0;
    gdk_drawable_get_size(drawable, &width, &height);
    return green_in(drawable, 0, 0, width, height);
}

// The key H as the keyboard sends it to the main window.
void press_h(tarvelox_app& app) {
    send_key(app.window.main_window, GDK_KEY_h);
    run_pending_events();
}

TEST_F(suspects, the_key_h_hides_the_marks_on_every_slot_and_shows_them_again) {
    load_pair();
    ctrl_click(60, 50);
    ASSERT_EQ(kept().size(), 1u);
    app.viewer.aligned_orientation = orientation{0.0, 0.0, 0.0, false};  // the template in the subject's frame
    const int r = static_cast<int>(std::lround(suspect_circle_radius(1.0)));
    struct step {
        const char* status;
        bool drawn;
    };
    for (const step& s : {step{"Marks hidden", false}, step{"Marks shown", true}}) {
        press_h(app);
        EXPECT_EQ(status(), s.status);
        for (int n = 0; n < SLOT_COUNT; ++n) {
            GdkPixmap* drawn = draw_marks(app, n);
            EXPECT_EQ(any_green(drawn), s.drawn) << s.status << ", slot " << n;
            EXPECT_EQ(green_near(drawn, view_now(app), 60 + r, 50, 1), s.drawn) << s.status << ", slot " << n;
            g_object_unref(drawn);
        }
        if (!s.drawn) {
            // A click on a mark that cannot be seen neither removes it nor adds one.
            ctrl_click(60, 50);
            EXPECT_EQ(status(), "Marks are hidden: press H to show them before marking.");
            EXPECT_EQ(kept().size(), 1u);
        }
    }
}

TEST_F(suspects, the_key_c_marks_at_the_pointer_and_says_when_the_pointer_is_elsewhere) {
    load_pair();
    GtkWidget* area = app.window.image_view;
    // Over the image's pixel (33, 44); under Xvfb the pointer goes where it is warped.
    if (!pointer_warped_to(area, 33 + margin_left(view_now(app)), 44 + margin_top(view_now(app)))) {
        GTEST_SKIP() << "this display does not move its pointer";
    }

    view_mark_at_pointer(app);
    std::vector<suspect_mark> marks = kept();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x, 33.0);
    EXPECT_EQ(marks[0].y, 44.0);

    pointer_warped_to(area, -5, -5);
    view_mark_at_pointer(app);
    EXPECT_EQ(status(), "Put the pointer on the image to mark a suspect there.");
    EXPECT_EQ(kept().size(), 1u);
}

TEST_F(suspects, without_a_subject_or_a_file_to_keep_them_nothing_is_marked_and_the_reason_is_said) {
    load(TEMPLATE_SLOT, "t.fits");
    ctrl_click(20, 20);
    EXPECT_EQ(status(), "No subject to mark a suspect on: load a subject first.");
    EXPECT_FALSE(std::filesystem::exists(suspects_file()));

    load_pair();
    ctrl_click(WIDTH + 5, 20);  // beyond the image, in the area's margin
    EXPECT_EQ(status(), "Outside the subject: no suspect marked.");

    // A file in the way that is not a suspects file is refused, not replaced.
    write_text_file(suspects_file(), "my notes\n");
    error_recorder errors;
    ctrl_click(20, 20);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_NE(errors.messages()[0].find("cannot be read: not a suspects file"), std::string::npos)
        << errors.messages()[0];
    EXPECT_EQ(read_text_file(suspects_file()), "my notes\n");
    EXPECT_TRUE(app.viewer.suspects.empty());
}

}  // namespace
