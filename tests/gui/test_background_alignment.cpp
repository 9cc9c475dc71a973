// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment runs off the GUI thread: the window keeps answering while it
// runs, the next pair is read and aligned ahead of the user, and a
// background result that no longer fits what is on show is never used.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "align/alignment_run.h"
#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "core/config.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;

class background_alignment : public real_window_test {
protected:
    // A template and a subject of one field, with this object name, written
    // under images/; seed picks the field, size its width and height.
    void write_pair(const std::string& object, int seed, int size, double x_offset,
                    const std::string& subject_date) {
        star_field_params params;
        params.width = params.height = size;
        params.seed = seed;
        params.star_count = 150;
        params.object = object;
        star_field_subject_params subject;
        subject.x_offset = x_offset;
        subject.y_offset = -4.5;
        subject.rotation = 0.8 * PI / 180.0;
        subject.date_obs = subject_date;
        int status = 0;
        star_field_image_ptr t = star_field_make_template(params, status);
        star_field_image_ptr s = star_field_make_subject(params, subject, status);
        ASSERT_EQ(status, 0);
        std::filesystem::create_directories(folder.path() / "images/templates");
        std::filesystem::create_directories(folder.path() / "images/subjects");
        star_field_write_fits(*t, (folder.path() / ("images/templates/" + object + ".fits")).c_str(), 16, status);
        star_field_write_fits(*s, (folder.path() / ("images/subjects/" + object + ".fits")).c_str(), 16, status);
        ASSERT_EQ(status, 0);
    }

    // Three pairs of a night, the batch at the first subject.
    void start_night(int size = 400, bool wait = true) {
        write_pair("NGC1", 1, size, 11.0, "2008-01-01T21:00:00");
        write_pair("NGC2", 2, size, -7.0, "2008-01-01T22:00:00");
        write_pair("NGC3", 3, size, 3.0, "2008-01-01T23:00:00");
        start_window((folder.path() / "images").string() + "/", folder.slash());
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
        press("Next Subject >");
        if (wait) viewer_settle(app);
        ASSERT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], "subjects/NGC1.fits");
    }

    static std::string label_text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }
    // The aligned slot holds what the run on the files gives for this pair.
    void expect_aligned_as_the_run(const std::string& object) const {
        int status = 0;
        const image_ptr expected =
            alignment_run(("templates/" + object + ".fits").c_str(), ("subjects/" + object + ".fits").c_str(), status);
        ASSERT_NE(expected, nullptr) << object;
        ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr) << object;
        EXPECT_TRUE(app.viewer.slot_image[ALIGNED_SLOT]->pixels == expected->pixels) << object;
    }

    std::string log_text() const { return read_text_file(folder.path() / "tarvelox.log"); }
};

// While the alignment runs, the main loop goes on: a timer fires and a
// button's handler runs (and, the viewer being busy, returns at once, as a
// busy viewer does); the aligned template then arrives on its own.
TEST_F(background_alignment, the_window_answers_while_an_alignment_runs) {
    start_night(1500);
    press("(A)ligned T.");
    EXPECT_EQ(app.viewer.viewer_busy, 1);
    EXPECT_EQ(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    using this_test = std::remove_pointer_t<decltype(this)>;
    struct loop_probe {
        this_test* test;
        int ticks_while_busy = 0;
    } probe{this};
    const guint timer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<loop_probe*>(data);
            if (p->test->app.viewer.viewer_busy && p->ticks_while_busy++ == 0) p->test->press("(T)emplate");
            return TRUE;
        },
        &probe);
    while (app.viewer.viewer_busy) gtk_main_iteration();
    g_source_remove(timer);
    EXPECT_GT(probe.ticks_while_busy, 0);
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);  // the click on "(T)emplate" met a busy viewer
    EXPECT_EQ(label_text(app.window.slot_name_label), "Aligned Template");
}

// Blinking waits for the aligned template: a tick while it is being made
// changes nothing, and the blink goes on from it once it is there.
TEST_F(background_alignment, blink_waits_for_the_aligned_template) {
    start_night();
    click("(T)emplate");
    press("(B)link T/S");
    ASSERT_EQ(app.viewer.viewer_busy, 1);
    blink_tick(&app);
    EXPECT_EQ(app.viewer.blink_phase, 0);
    EXPECT_EQ(label_text(app.window.slot_name_label), " Template -- Blinking");
    viewer_settle(app);
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), " Template -- Blinking");
    EXPECT_EQ(label_text(app.window.filename_label), "Blinking subject image and realigned template.");
    blink_tick(&app);
    EXPECT_EQ(app.viewer.current_slot, SUBJECT_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), " Subject -- Blinking");
}

// After "Next Subject >" the aligned template of the new pair is there at
// once: the click on "(B)link T/S" shows it without waiting for any work.
TEST_F(background_alignment, the_next_pair_is_aligned_before_the_user_asks) {
    start_night();
    viewer_settle(app);  // the look-ahead of NGC2 has finished
    press("Next Subject >");
    ASSERT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], "subjects/NGC2.fits");
    const std::string before = log_text();
    press("(B)link T/S");  // starts on the aligned template
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr) << "not ready at once";
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    EXPECT_EQ(app.viewer.viewer_busy, 0);
    // The prepared run's messages reach the log when it is shown.
    EXPECT_NE(log_text().find("Reading in template FITS file", before.size()), std::string::npos);

    // It is the alignment the run on the files gives.
    expect_aligned_as_the_run("NGC2");
}

// A subject file written again after the look-ahead read it is read again.
TEST_F(background_alignment, a_file_changed_since_the_look_ahead_is_read_again) {
    start_night();
    viewer_settle(app);
    write_pair("NGC2", 9, 400, 20.0, "2008-01-01T22:00:00");  // another field under the same names
    click("Next Subject >");
    const image_ptr now = import_fits("subjects/NGC2.fits", import_settings_of(current_settings));
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    EXPECT_TRUE(app.viewer.slot_image[SUBJECT_SLOT]->pixels == now->pixels);
    click("(A)ligned T.");
    expect_aligned_as_the_run("NGC2");
}

// The configuration is read again at each alignment: changed since the
// look-ahead, the prepared alignment is not used and the pair is aligned
// under the new settings (here: with the source lists logged).
TEST_F(background_alignment, a_configuration_changed_since_the_look_ahead_aligns_again) {
    start_night();
    viewer_settle(app);
    std::string config = read_text_file(folder.path() / "tarvelox.config");
    const std::string off = "(var SOURCE_LIST)\nFALSE";
    config.replace(config.find(off), off.size(), "(var SOURCE_LIST)\nTRUE");
    write_text_file(folder.path() / "tarvelox.config", config);
    click("Next Subject >");
    const std::string before = log_text();
    click("(A)ligned T.");
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    EXPECT_NE(log_text().find("---- List of sources ----", before.size()), std::string::npos);
}

// The configuration names another FITS_PATH at the next alignment: the pair
// is read again from there, so that the blink never mixes two folders.
TEST_F(background_alignment, a_new_fits_path_reads_the_pair_again_from_it) {
    start_night();
    viewer_settle(app);
    // The same names in another folder hold another field.
    const std::filesystem::path old_images = folder.path() / "images";
    std::filesystem::rename(old_images, folder.path() / "first");
    write_pair("NGC1", 7, 400, -9.0, "2008-01-01T21:00:00");
    std::filesystem::rename(old_images, folder.path() / "second");
    std::string config = read_text_file(folder.path() / "tarvelox.config");
    const std::string first = old_images.string() + "/";
    config.replace(config.find(first), first.size(), (folder.path() / "second").string() + "/");
    write_text_file(folder.path() / "tarvelox.config", config);

    click("(A)ligned T.");
    EXPECT_NE(log_text().find("FITS_PATH in tarvelox.config is now"), std::string::npos);
    const image_ptr subject = import_fits("subjects/NGC1.fits", import_settings_of(current_settings));
    ASSERT_NE(subject, nullptr);
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    EXPECT_TRUE(app.viewer.slot_image[SUBJECT_SLOT]->pixels == subject->pixels);
    expect_aligned_as_the_run("NGC1");
}

// A result for a subject the user has left is dropped: the look-ahead of
// the second subject is under way when the user goes to the third, whose
// next subject has no template; nothing is held ready then, and the third's
// alignment is its own.
TEST_F(background_alignment, a_look_ahead_for_a_subject_left_behind_is_dropped) {
    write_pair("NGC4", 4, 400, 0.0, "2008-01-02T01:00:00");
    std::filesystem::remove(folder.path() / "images/templates/NGC4.fits");
    start_night(400, false);
    gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), "3");
    press("Goto number...");
    ASSERT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], "subjects/NGC3.fits");
    viewer_settle(app);
    EXPECT_EQ(viewer_prepared_subject(app.viewer), "");
    click("(A)ligned T.");
    expect_aligned_as_the_run("NGC3");
}

}  // namespace
