// SPDX-License-Identifier: GPL-3.0-or-later
// The search in the real window: "This image" lists the new stars of the pair
// on show in the panel and draws them, J and K step and centre, Y keeps one
// as a suspect, X rejects one for good, H hides them, and a step to the next
// pair drops them for that pair's own.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "key_events.h"
#include "gui/batch_gui.h"
#include "image/display_transform.h"
#include "marks/suspects_file.h"
#include "star_field/star_field.h"
#include "support/fits_edits.h"
#include "support/star_field_pair.h"
#include "support/tan_wcs.h"
#include "support/writer_readback.h"
#include "viewer/candidate_overlays.h"
#include "viewer/candidate_steps.h"
#include "viewer/slot_overlays.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/suspect_marks.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The subjects' celestial WCS: 1 arcsecond pixels about RA 150, Dec +20.
constexpr tan_wcs SUBJECT_WCS = {512.5, 512.5, 150.0, 20.0, -2.7e-4, 3.0e-5, 3.0e-5, 2.7e-4};

struct new_star {
    double x, y;  // subject pixels
};

// Two fields, each with two new stars in the subject at places of its own.
struct night_pair {
    const char* object;
    int seed;
    double x_offset;
    double rotation_degrees;
    const char* date_obs;
    new_star stars[2];
};
const night_pair night[] = {
    {"NGC1", 1, 9.0, 0.8, "2008-01-01T21:00:00", {{300.0, 700.0}, {700.0, 320.0}}},
    {"NGC2", 2, -6.0, -1.2, "2008-01-01T22:00:00", {{600.0, 300.0}, {350.0, 650.0}}},
};

// One row of the panel as it shows it.
struct panel_row {
    int rank;
    double snr, x, y;
    std::string ra, dec;
};

// Whether a pixel of the drawable within half of area pixel (x, y) has the
// candidates' orange.
bool orange_near(GdkDrawable* drawable, int x, int y, int half) {
    GdkImage* image = gdk_drawable_get_image(drawable, x - half, y - half, 2 * half + 1, 2 * half + 1);
    if (image == nullptr) return false;
    const guint32 orange = static_cast<guint32>(gdk_rgb_xpixel_from_rgb(
        (static_cast<guint32>(CANDIDATE_RED * 255) << 16) | (static_cast<guint32>(CANDIDATE_GREEN * 255) << 8) |
        static_cast<guint32>(CANDIDATE_BLUE * 255)));
    bool found = false;
    for (int j = 0; j < image->height && !found; ++j) {
        for (int i = 0; i < image->width && !found; ++i) {
            const guint32 pixel = gdk_image_get_pixel(image, i, j);
            // Cairo's rounding of the colour may differ by one step.
            found = std::abs(static_cast<int>(pixel >> 8 & 0xff) - static_cast<int>(orange >> 8 & 0xff)) <= 1 &&
                    (pixel & 0xff00ff) == (orange & 0xff00ff);
        }
    }
    g_object_unref(image);
    return found;
}

class candidate_panel : public real_window_test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path() / "images/templates");
        std::filesystem::create_directories(folder.path() / "images/subjects");
        std::filesystem::create_directories(folder.path() / "out");
        for (const night_pair& pair : night) {
            star_field_params params;
            params.width = params.height = 1024;
            params.seed = pair.seed;
            params.star_count = 1000;
            params.object = pair.object;
            star_field_subject_params subject;
            subject.x_offset = pair.x_offset;
            subject.y_offset = -4.5;
            subject.rotation = pair.rotation_degrees * PI / 180.0;
            subject.date_obs = pair.date_obs;
            const std::string subject_file = path_of("subjects/", pair.object);
            ASSERT_EQ(write_star_field_pair(params, subject, path_of("templates/", pair.object), subject_file), 0);
            // Two round stars of 3000 ADU above the sky, and the WCS.
            ASSERT_TRUE(add_round_stars(subject_file, {{pair.stars[0].x, pair.stars[0].y, 3000.0},
                                                       {pair.stars[1].x, pair.stars[1].y, 3000.0}},
                                        1.6));
            ASSERT_TRUE(write_tan_wcs(subject_file, SUBJECT_WCS));
        }
        start_window((folder.path() / "images").string() + "/", folder.slash() + "out/");
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
    }

    std::string path_of(const std::string& list, const std::string& object) const {
        return (folder.path() / "images" / (list + object + ".fits")).string();
    }

    void press_key(guint keyval) {
        send_key(app.window.main_window, keyval);
        viewer_settle(app);
    }

    std::vector<panel_row> panel() const {
        std::vector<panel_row> rows;
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(app.window.candidate_rows));
        GtkTreeIter row;
        for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more;
             more = gtk_tree_model_iter_next(model, &row)) {
            gint rank = 0;
            gchar *snr = nullptr, *x = nullptr, *y = nullptr, *ra = nullptr, *dec = nullptr;
            gtk_tree_model_get(model, &row, 0, &rank, 1, &snr, 2, &x, 3, &y, 4, &ra, 5, &dec, -1);
            rows.push_back({rank, std::stod(snr), std::stod(x), std::stod(y), ra, dec});
            g_free(snr), g_free(x), g_free(y), g_free(ra), g_free(dec);
        }
        return rows;
    }

    // The panel's row under the cursor; -1 when none.
    int panel_cursor() const {
        GtkTreePath* path = nullptr;
        gtk_tree_view_get_cursor(GTK_TREE_VIEW(app.window.candidate_rows), &path, nullptr);
        if (path == nullptr) return -1;
        const int index = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        return index;
    }

    // The rows of the panel that lie on one of the pair's new stars, and
    // the rows that lie on another pair's.
    static bool lies_on(const panel_row& row, const night_pair& pair) {
        for (const new_star& star : pair.stars) {
            if (std::hypot(row.x - star.x, row.y - star.y) < 1.5) return true;
        }
        return false;
    }

    // The image point at the middle of the image area.
    void expect_centred_on(double x, double y) {
        const view_geometry view = view_now(app);
        EXPECT_EQ(view.zoom, CANDIDATE_ZOOM);
        EXPECT_NEAR((view.left + view.area_width / 2.0) / view.zoom - 0.5, x, 1.0);
        EXPECT_NEAR((view.top + view.area_height / 2.0) / view.zoom - 0.5, y, 1.0);
    }

    // What is drawn over the visible area as slot n shows it, on a black pixmap.
    GdkPixmap* draw_overlays(int n) {
        GdkWindow* window = GTK_LAYOUT(app.window.image_view)->bin_window;
        const view_geometry view = view_now(app);
        GdkPixmap* pixmap = gdk_pixmap_new(window, view.area_width, view.area_height, -1);
        GdkGC* gc = gdk_gc_new(pixmap);
        const GdkColor black = {0, 0, 0, 0};
        gdk_gc_set_rgb_fg_color(gc, &black);
        gdk_draw_rectangle(pixmap, gc, TRUE, 0, 0, view.area_width, view.area_height);
        g_object_unref(gc);
        // The overlays draw in the picture's coordinates: the area shows it from (left, top).
        cairo_t* drawing = gdk_cairo_create(pixmap);
        cairo_translate(drawing, -view.left, -view.top);
        overlays_paint(app, n, drawing, view);
        cairo_destroy(drawing);
        return pixmap;
    }

    // Whether the ring of a candidate at the subject's pixel (x, y) shows on
    // slot n (at the template's pixel that the alignment puts there).
    bool ring_at(int n, double x, double y) {
        GdkPixmap* drawn = draw_overlays(n);
        const view_geometry view = view_now(app);
        if (n == TEMPLATE_SLOT) {
            const pixel_point on_template = template_point_of(*app.viewer.aligned_orientation, {x, y});
            x = on_template.x;
            y = on_template.y;
        }
        const int r = static_cast<int>(std::round(suspect_circle_radius(view.zoom))) + 4;
        const int at_x = static_cast<int>(std::lround((x + 0.5) * view.zoom)) + margin_left(view) - view.left;
        const int at_y = static_cast<int>(std::lround((y + 0.5) * view.zoom)) + margin_top(view) - view.top;
        const bool found = orange_near(drawn, at_x + r, at_y, 3);
        g_object_unref(drawn);
        return found;
    }

    std::string status() const { return status_line_text(app.window); }
};

TEST_F(candidate_panel, this_image_lists_the_new_stars_first_with_their_sky_place_and_shows_the_matched_difference) {
    click("Next Subject >");
    click("This image");
    const std::vector<panel_row> rows = panel();
    ASSERT_GE(rows.size(), 2u) << status();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(app.window.candidate_pane));
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].rank, static_cast<int>(i + 1));
        EXPECT_TRUE(lies_on(rows[i], night[0])) << rows[i].x << ", " << rows[i].y;
        const std::array<double, 2> sky = pixel_to_sky(SUBJECT_WCS, rows[i].x, rows[i].y);
        ASSERT_FALSE(rows[i].ra.empty());
        EXPECT_NEAR(std::stod(rows[i].ra), sky[0] * 180.0 / PI, 3e-5);  // x and y are listed to 0.1 px
        EXPECT_NEAR(std::stod(rows[i].dec), sky[1] * 180.0 / PI, 3e-5);
    }
    EXPECT_NE(status().find(std::to_string(rows.size()) + " candidates, best S/N"), std::string::npos) << status();
    // The Result holds the PSF-matched difference: the new star bright, in
    // the display's difference convention.
    ASSERT_TRUE(app.viewer.result_is_search);
    const image_record& result = *app.viewer.slot_image[RESULT_SLOT];
    const new_star& star = night[0].stars[0];
    EXPECT_GT(result.at(static_cast<int>(star.x), static_cast<int>(star.y)), DIFFERENCE_ZERO + 1000);
    EXPECT_NEAR(result.at(256, 30) - DIFFERENCE_ZERO, 0.0, 6 * result.sky_noise + 1.0);
}

TEST_F(candidate_panel, the_result_saved_after_a_search_is_the_psf_matched_difference_and_says_so) {
    click("Next Subject >");
    click("This image");
    click("(R)esult");
    gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), "searched");
    click("Save to FITS");
    const fits_readback saved = readback_fits((folder.path() / "out" / "searched.fits").string());
    ASSERT_TRUE(saved.ok) << status();
    std::string history;
    for (const std::string& card : saved.cards) {
        if (card.rfind("HISTORY", 0) == 0) history += card.substr(8) + "\n";
    }
    EXPECT_NE(history.find("Tarvelox PSF-matched difference"), std::string::npos) << history;
    EXPECT_EQ(history.find("Brightness match"), std::string::npos) << history;
    const new_star& star = night[0].stars[0];
    EXPECT_GT(saved.pixels[static_cast<std::size_t>(star.y) * saved.width + static_cast<std::size_t>(star.x)],
              DIFFERENCE_ZERO + 1000);
    EXPECT_NE(status().find("Saved the PSF-matched difference as FITS"), std::string::npos) << status();
}

TEST_F(candidate_panel, j_and_k_step_round_the_list_centred_at_two_to_one_with_the_row_and_ring_following) {
    click("Next Subject >");
    press_key(GDK_KEY_j);  // before any search: searches, then steps to the first
    const std::vector<panel_row> rows = panel();
    ASSERT_GE(rows.size(), 2u) << status();
    const int last = static_cast<int>(rows.size()) - 1;
    struct step {
        guint key;
        int row;
    };
    const step steps[] = {{0, 0}, {GDK_KEY_j, 1}, {GDK_KEY_k, 0}, {GDK_KEY_k, last}, {GDK_KEY_j, 0}};
    for (const step& s : steps) {
        if (s.key != 0) press_key(s.key);
        SCOPED_TRACE(s.row);
        EXPECT_EQ(panel_cursor(), s.row);
        expect_centred_on(rows[static_cast<std::size_t>(s.row)].x, rows[static_cast<std::size_t>(s.row)].y);
        EXPECT_NE(status().find("Candidate " + std::to_string(s.row + 1) + " of"), std::string::npos) << status();
    }
    // Drawn on every slot at its place (the template through the alignment).
    for (const char* slot : {"(S)ubject", "(A)ligned T.", "(R)esult", "(T)emplate"}) {
        click(slot);
        EXPECT_TRUE(ring_at(app.viewer.current_slot, rows[0].x, rows[0].y)) << slot;
    }
    // A click on a row steps there.
    GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(app.window.candidate_rows), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    expect_centred_on(rows[1].x, rows[1].y);
    // H hides the candidates with the marks, and shows them again.
    press_key(GDK_KEY_h);
    EXPECT_FALSE(ring_at(SUBJECT_SLOT, rows[1].x, rows[1].y));
    press_key(GDK_KEY_h);
    EXPECT_TRUE(ring_at(SUBJECT_SLOT, rows[1].x, rows[1].y));
}

TEST_F(candidate_panel, y_keeps_the_candidate_as_a_suspect_once_and_x_rejects_it_for_that_pair) {
    click("Next Subject >");
    press_key(GDK_KEY_g);
    press_key(GDK_KEY_j);
    const std::vector<panel_row> before = panel();
    ASSERT_GE(before.size(), 2u) << status();
    press_key(GDK_KEY_y);
    press_key(GDK_KEY_y);  // a second time keeps the mark: it is no toggle
    std::vector<suspect_mark> marks;
    std::string error;
    ASSERT_TRUE(suspects_read((folder.path() / "out" / SUSPECTS_FILE).string(), marks, error)) << error;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].subject, "subjects/NGC1.fits");
    EXPECT_EQ(marks[0].template_file, "templates/NGC1.fits");
    EXPECT_EQ(marks[0].x, std::round(before[0].x));
    EXPECT_EQ(marks[0].y, std::round(before[0].y));
    EXPECT_FALSE(marks[0].ra.empty());

    press_key(GDK_KEY_x);
    auto listed_at = [](const std::vector<panel_row>& rows, const panel_row& place) {
        for (const panel_row& row : rows) {
            if (std::hypot(row.x - place.x, row.y - place.y) < 0.5) return true;
        }
        return false;
    };
    EXPECT_EQ(panel().size(), before.size() - 1);
    EXPECT_FALSE(listed_at(panel(), before[0]));
    EXPECT_FALSE(ring_at(SUBJECT_SLOT, before[0].x, before[0].y));
    // J goes on to the one that took its place.
    press_key(GDK_KEY_j);
    expect_centred_on(before[1].x, before[1].y);
    // Searched again, and after the pair went and came back, it stays out.
    click("This image");
    EXPECT_FALSE(listed_at(panel(), before[0]));
    click("Next Subject >");
    click("< Prev Subject");
    ASSERT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], "subjects/NGC1.fits");
    click("This image");
    EXPECT_TRUE(listed_at(panel(), before[1]));
    EXPECT_FALSE(listed_at(panel(), before[0]));
}

TEST_F(candidate_panel, the_next_pair_drops_the_candidates_and_shows_its_own_never_the_last_pairs) {
    click("Next Subject >");
    click("This image");
    ASSERT_FALSE(panel().empty());
    // At once, before anything of the next pair is back: nothing listed.
    press("Next Subject >");
    for (const panel_row& row : panel()) EXPECT_FALSE(lies_on(row, night[0])) << row.x << ", " << row.y;
    EXPECT_TRUE(app.viewer.candidates.listed.empty() ||
                app.viewer.candidates.listed.front().subject_file == "subjects/NGC2.fits");
    viewer_settle(app);
    const std::vector<panel_row> rows = panel();
    ASSERT_GE(rows.size(), 2u) << status();
    for (const panel_row& row : rows) EXPECT_FALSE(lies_on(row, night[0])) << row.x << ", " << row.y;
    EXPECT_TRUE(lies_on(rows[0], night[1]));
    EXPECT_TRUE(lies_on(rows[1], night[1]));
}

}  // namespace
