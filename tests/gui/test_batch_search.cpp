// SPDX-License-Identifier: GPL-3.0-or-later
// "Batch" in the real window: every pair of the batch list searched in the
// background, the night's candidates ranked across pairs in the panel, J
// stepping into another pair, Cancel and Escape stopping it with what was
// found kept, and the kept candidates following the batch list.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "key_events.h"
#include "gui/batch_gui.h"
#include "marks/suspects_file.h"
#include "platform/parallel_blocks.h"
#include "star_field/star_field.h"
#include "support/fits_edits.h"
#include "support/star_field_pair.h"
#include "viewer/batch_search.h"
#include "viewer/candidate_steps.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

// Six fields, each subject with one new star of its own brightness at a
// place of its own (subject pixels); the subjects an hour apart.
struct field {
    const char* object;
    double x, y, peak;
};
const field night[] = {
    {"NGC1", 300.0, 700.0, 4000.0}, {"NGC2", 760.0, 280.0, 1200.0}, {"NGC3", 520.0, 600.0, 2500.0},
    {"NGC4", 240.0, 320.0, 900.0},  {"NGC5", 660.0, 780.0, 3200.0}, {"NGC6", 400.0, 220.0, 1800.0},
};
constexpr std::size_t FIELDS = std::size(night);
constexpr double STAR_SIGMA = 1.6;  // of each field's new star, px
constexpr int FIELD_SIZE = 1024;  // larger than the image area at 2:1, which can centre on any star

bool on_star(const listed_candidate& entry, const field& star) {
    return entry.subject_file == std::string("subjects/") + star.object + ".fits" &&
           std::hypot(entry.found.x - star.x, entry.found.y - star.y) < 1.5;
}

// Where the new star of this field is listed; -1 when it is not.
int row_of(const std::vector<listed_candidate>& listed, const field& star) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (on_star(listed[i], star)) return static_cast<int>(i);
    }
    return -1;
}

class batch_search : public real_window_test {
protected:
    void SetUp() override {
        for (const char* list : {"templates", "subjects"}) std::filesystem::create_directories(folder.path() / "images" / list);
        std::filesystem::create_directories(folder.path() / "out");
        for (std::size_t i = 0; i < FIELDS; ++i) {
            star_field_params params;
            params.width = params.height = FIELD_SIZE;
            params.seed = static_cast<int>(i) + 11;
            params.star_count = 1000;
            params.object = night[i].object;
            star_field_subject_params subject;
            subject.x_offset = 5.0 + static_cast<double>(i);
            subject.y_offset = -3.5;
            subject.date_obs = "2008-01-0" + std::to_string(i + 1) + "T21:00:00";
            const std::string subject_file = path_of("subjects/", night[i].object);
            ASSERT_EQ(write_star_field_pair(params, subject, path_of("templates/", night[i].object), subject_file), 0);
            ASSERT_TRUE(add_round_stars(subject_file, {{night[i].x, night[i].y, night[i].peak}}, STAR_SIGMA));
        }
        start_window((folder.path() / "images").string() + "/", folder.slash() + "out/");
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
    }

    void TearDown() override {
        real_window_test::TearDown();
        set_thread_count(0);
    }

    std::string path_of(const std::string& list, const std::string& object) const {
        return (folder.path() / "images" / (list + object + ".fits")).string();
    }

    // Lets the main loop run until the batch search has ended and said so,
    // and the window's own work is done.
    void wait_for_batch() {
        while (batch_search_running(app)) {
            if (!gtk_events_pending()) g_usleep(2000);
            run_pending_events();
        }
        viewer_settle(app);
    }

    void press_key(guint keyval) {
        send_key(app.window.main_window, keyval);
        viewer_settle(app);
    }

    const std::vector<listed_candidate>& listed() const { return app.viewer.candidates.listed; }
    std::string status() const { return status_line_text(app.window); }
    std::string bar_text() const {
        const gchar* text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(app.window.batch_progress));
        return text != nullptr ? text : "";
    }

    void expect_centred_on(double x, double y) {
        const view_geometry view = view_now(app);
        EXPECT_EQ(view.zoom, CANDIDATE_ZOOM);
        EXPECT_NEAR((view.left + view.area_width / 2.0) / view.zoom - 0.5, x, 1.0);
        EXPECT_NEAR((view.top + view.area_height / 2.0) / view.zoom - 0.5, y, 1.0);
    }

    // How many pairs the night keeps candidates of.
    std::size_t pairs_kept() const { return app.viewer.night.searched.size(); }
};

TEST_F(batch_search, lists_the_nights_candidates_ranked_across_pairs_and_j_steps_into_their_pairs) {
    EXPECT_FALSE(gtk_widget_is_sensitive(app.window.batch_cancel));
    press("Batch");
    EXPECT_TRUE(gtk_widget_is_sensitive(app.window.batch_cancel));
    EXPECT_NE(bar_text().find(" of 6"), std::string::npos) << bar_text();
    EXPECT_NE(status().find("Batch search: "), std::string::npos) << status();
    EXPECT_NE(status().find(" of 6 pairs"), std::string::npos) << status();
    wait_for_batch();
    EXPECT_FALSE(gtk_widget_is_sensitive(app.window.batch_cancel));
    EXPECT_EQ(bar_text(), "6 of 6");
    EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(app.window.batch_progress)), 1.0);
    EXPECT_NE(status().find("Batch search: 6 pairs, " + std::to_string(listed().size()) + " candidates in 6 pairs."),
              std::string::npos)
        << status();
    ASSERT_EQ(pairs_kept(), FIELDS);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(app.window.candidate_pane));
    // Every field's new star is listed, the brighter before the fainter
    // whatever pair it is on, and the panel's ranks run down the list.
    std::vector<const field*> by_peak;
    for (const field& star : night) by_peak.push_back(&star);
    std::sort(by_peak.begin(), by_peak.end(), [](const field* a, const field* b) { return a->peak > b->peak; });
    int last_row = -1;
    for (const field* star : by_peak) {
        const int row = row_of(listed(), *star);
        ASSERT_GE(row, 0) << star->object;
        EXPECT_GT(row, last_row) << star->object;
        last_row = row;
    }
    for (std::size_t i = 0; i < listed().size(); ++i) EXPECT_EQ(listed()[i].found.rank, static_cast<int>(i) + 1);

    // J from the first on: each step puts the candidate's pair on show,
    // centred on it, as far as the second field's star.
    const int target = row_of(listed(), night[4]);
    const std::size_t count = listed().size();
    for (int row = 0; row <= target; ++row) {
        SCOPED_TRACE(row);
        press_key(GDK_KEY_j);
        ASSERT_EQ(app.viewer.candidates.current, row);
        const listed_candidate& entry = listed()[static_cast<std::size_t>(row)];
        EXPECT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], entry.subject_file);
        EXPECT_EQ(app.viewer.slot_filename[TEMPLATE_SLOT], entry.template_file);
        expect_centred_on(entry.found.x, entry.found.y);
        EXPECT_NE(status().find("Candidate " + std::to_string(row + 1) + " of " + std::to_string(count)),
                  std::string::npos)
            << status();
    }
    // The pair's own search made its PSF-matched difference; the night's
    // list stayed as it was.
    EXPECT_TRUE(app.viewer.result_is_search);
    EXPECT_EQ(listed().size(), count);
    EXPECT_EQ(app.viewer.candidates.current, target);

    // Y keeps it as a suspect of its pair; X rejects it, for good.
    press_key(GDK_KEY_y);
    std::vector<suspect_mark> marks;
    std::string error;
    ASSERT_TRUE(suspects_read((folder.path() / "out" / SUSPECTS_FILE).string(), marks, error)) << error;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].subject, "subjects/NGC5.fits");
    EXPECT_EQ(marks[0].template_file, "templates/NGC5.fits");
    press_key(GDK_KEY_x);
    EXPECT_EQ(listed().size(), count - 1);
    EXPECT_EQ(row_of(listed(), night[4]), -1);
    EXPECT_NE(status().find("left in the batch"), std::string::npos) << status();

    // Another pair on show by N: the night's list stays, and a Batch again
    // searches nothing anew.
    click("Next Subject >");
    EXPECT_EQ(listed().size(), count - 1);
    click("Batch");
    EXPECT_FALSE(batch_search_running(app));
    EXPECT_EQ(row_of(listed(), night[4]), -1);
    EXPECT_NE(status().find("Batch search: 6 pairs, "), std::string::npos) << status();
}

TEST_F(batch_search, cancel_and_escape_stop_it_keeping_what_was_found_and_a_new_batch_goes_on) {
    set_thread_count(1);  // one pair at a time: a cancel at once leaves most unsearched
    struct stop {
        const char* how;
        bool key;
    };
    std::size_t kept_before = 0;
    for (const stop& way : {stop{"Escape", true}, stop{"Cancel", false}}) {
        SCOPED_TRACE(way.how);
        press("Batch");
        ASSERT_TRUE(batch_search_running(app));
        if (way.key) {
            send_key(app.window.main_window, GDK_KEY_Escape);
        } else {
            press("Cancel");
        }
        wait_for_batch();
        EXPECT_NE(status().find("Batch search cancelled after "), std::string::npos) << status();
        EXPECT_LT(pairs_kept(), FIELDS);
        EXPECT_GE(pairs_kept(), kept_before);
        kept_before = pairs_kept();
        // The window answers as ever.
        click("Next Subject >");
        EXPECT_FALSE(app.viewer.slot_filename[SUBJECT_SLOT].empty());
        ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    }
    // A new batch searches the pairs left, and the night is whole.
    click("Batch");
    wait_for_batch();
    EXPECT_EQ(pairs_kept(), FIELDS);
    EXPECT_NE(status().find("Batch search: 6 pairs, "), std::string::npos) << status();
    for (const field& star : night) EXPECT_GE(row_of(listed(), star), 0) << star.object;
}

TEST_F(batch_search, kept_candidates_follow_the_batch_list) {
    click("Batch");
    wait_for_batch();
    ASSERT_EQ(pairs_kept(), FIELDS);
    // An earlier template of the first field, read in by Refresh, pairs with
    // its subject in place of the one searched: that pair's candidates go,
    // the others stay.
    star_field_params params;
    params.width = params.height = FIELD_SIZE;
    params.seed = 11;
    params.star_count = 1000;
    params.object = night[0].object;
    params.date_obs = "2003-01-01T21:00:00";
    ASSERT_EQ(write_star_field_pair(params, star_field_subject_params{}, path_of("templates/", "NGC1_early"),
                                    (folder.path() / "spare.fits").string()),
              0);
    click("Refresh");
    EXPECT_EQ(pairs_kept(), FIELDS - 1);
    EXPECT_EQ(row_of(listed(), night[0]), -1);
    for (std::size_t i = 1; i < FIELDS; ++i) EXPECT_GE(row_of(listed(), night[i]), 0) << night[i].object;
    // Clear all under Subjects: nothing is kept and the panel lists nothing.
    click("Clear all", 1);
    EXPECT_EQ(pairs_kept(), 0u);
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(app.window.candidate_pane));
}

}  // namespace
