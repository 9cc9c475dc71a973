// SPDX-License-Identifier: GPL-3.0-or-later
// Every slot shows the pair the status line names: walking a night whose
// pairs differ, the aligned template and the Result are always of the pair
// on show (or empty, saying why), whether the user waits or presses on, and
// no dialog opens while stepping.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <string>

#include "align/alignment_run.h"
#include "gui/batch_gui.h"
#include "core/config.h"
#include "image/difference_image.h"
#include "image/display_transform.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"
#include "viewer/display.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct night_pair {
    const char* object;
    int seed;
    double x_offset;
    double rotation_degrees;
    const char* date_obs;
};
// Three fields, each shifted and turned its own way, so that no pair's
// aligned template or difference could pass for another's.
const night_pair night[] = {
    {"NGC1", 1, 11.0, 0.8, "2008-01-01T21:00:00"},
    {"NGC2", 2, -7.0, -1.5, "2008-01-01T22:00:00"},
    {"NGC3", 3, 3.0, 2.5, "2008-01-01T23:00:00"},
};

class pair_on_show : public real_window_test {
protected:
    void SetUp() override {
        for (const night_pair& pair : night) {
            star_field_params params;
            params.width = params.height = 300;
            params.seed = pair.seed;
            params.star_count = 150;
            params.object = pair.object;
            star_field_subject_params subject;
            subject.x_offset = pair.x_offset;
            subject.y_offset = -4.5;
            subject.rotation = pair.rotation_degrees * PI / 180.0;
            subject.date_obs = pair.date_obs;
            std::filesystem::create_directories(folder.path() / "images/templates");
            std::filesystem::create_directories(folder.path() / "images/subjects");
            ASSERT_EQ(write_star_field_pair(params, subject, template_path(pair.object), subject_path(pair.object)), 0);
        }
        start_window((folder.path() / "images").string() + "/", folder.slash());
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
        // What each pair's aligned template is, from the run on its files.
        for (const night_pair& pair : night) {
            int status = 0;
            image_ptr aligned = alignment_run(template_name(pair.object).c_str(), subject_name(pair.object).c_str(), status);
            ASSERT_NE(aligned, nullptr) << pair.object;
            expected_aligned[pair.object] = std::move(aligned->pixels);
        }
    }

    static std::string template_name(const std::string& object) { return "templates/" + object + ".fits"; }
    static std::string subject_name(const std::string& object) { return "subjects/" + object + ".fits"; }
    std::string template_path(const std::string& object) const {
        return (folder.path() / "images" / template_name(object)).string();
    }
    std::string subject_path(const std::string& object) const {
        return (folder.path() / "images" / subject_name(object)).string();
    }

    // The object of the pair the status line names, checked against the
    // slots' file names.
    std::string object_on_show(const std::string& step) {
        const std::string status = status_line_text(app.window);
        for (int number = 1; number <= 3; ++number) {
            const std::string object = night[number - 1].object;
            const std::string pair = "Subject " + std::to_string(number) + " of 3, " + object + ": template " +
                                     template_name(object);
            if (status.find(pair) != std::string::npos) {
                EXPECT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], subject_name(object)) << step;
                EXPECT_EQ(app.viewer.slot_filename[TEMPLATE_SLOT], template_name(object)) << step;
                return object;
            }
        }
        ADD_FAILURE() << step << ": the status line names no pair: " << status;
        return "";
    }

    // Every slot holds what belongs to the pair on show, or nothing; the slot
    // on show is drawn from its own image.
    void expect_slots_of_pair(const std::string& step) {
        SCOPED_TRACE(step);
        const std::string object = object_on_show(step);
        if (object.empty()) return;
        const viewer_state& viewer = app.viewer;
        const image_record* aligned = viewer.slot_image[ALIGNED_SLOT].get();
        if (aligned != nullptr) {
            EXPECT_TRUE(aligned->pixels == expected_aligned[object]) << "the aligned template is not of " << object;
        }
        if (viewer.result_is_difference) {
            ASSERT_NE(aligned, nullptr) << "a difference without its aligned template";
            ASSERT_NE(viewer.slot_image[RESULT_SLOT], nullptr);
            const image_ptr subject = import_fits(subject_name(object).c_str(), import_settings_of(current_settings));
            ASSERT_NE(subject, nullptr);
            const difference_image expected =
                make_difference(*subject, *aligned, viewer.aligned_fit.gain, viewer.aligned_fit.offset);
            ASSERT_NE(expected.image, nullptr);
            EXPECT_TRUE(viewer.slot_image[RESULT_SLOT]->pixels == expected.image->pixels)
                << "the Result is not the difference of " << object;
        } else {
            EXPECT_EQ(viewer.slot_image[RESULT_SLOT], nullptr);
        }
        expect_picture_of_slot(slot_on_show(app.display));
    }

    // The picture of slot n, when it is up to date, is its shown image under
    // its stretch (these frames fit the area: drawn pixel for pixel).
    void expect_picture_of_slot(int n) {
        if (!app.display.pictures.current[n]) return;  // drawn afresh from the slot's image before it is seen
        GdkImage* picture = app.window.display_images[n];
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(view_now(app).zoom, 1.0);
        const image_record* image = shown_image(app.viewer, n);
        transform_ptr transform =
            image ? transform_init(*image, app.viewer.slot_brightness_factor[n], shown_transform_type(app, n)) : nullptr;
        int mismatches = 0;
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                int grey = 0;
                if (image != nullptr && x < image->width && y < image->height) {
                    grey = transform_do(*transform, static_cast<double>(image->at(x, y)));
                }
                if (gdk_image_get_pixel(picture, x, y) != gdk_rgb_xpixel_from_rgb(static_cast<guint32>(grey) * 65793u)) {
                    ++mismatches;
                }
            }
        }
        transform_free(std::move(transform));
        EXPECT_EQ(mismatches, 0) << "the picture of slot " << n << " is not of its image";
    }

    // The slot on show, once the background work is done, holds its image.
    void expect_filled(int n, const std::string& step) {
        EXPECT_EQ(app.viewer.current_slot, n) << step;
        EXPECT_NE(app.viewer.slot_image[n], nullptr) << step << ": " << gtk_label_get_text(GTK_LABEL(app.window.filename_label));
    }

    std::map<std::string, std::vector<std::int32_t>> expected_aligned;
};

struct walk_step {
    const char* button;
    int slot_after;  // the slot on show once the work is done
};

// N, A, R, S, N, R, P, R: after each press at once, and once the work is
// done, every slot is of the pair the status line names.
TEST_F(pair_on_show, every_step_of_a_walk_shows_its_own_pair) {
    const walk_step walk[] = {
        {"Next Subject >", TEMPLATE_SLOT}, {"(A)ligned T.", ALIGNED_SLOT},   {"(R)esult", RESULT_SLOT},
        {"(S)ubject", SUBJECT_SLOT},       {"Next Subject >", SUBJECT_SLOT}, {"(R)esult", RESULT_SLOT},
        {"< Prev Subject", RESULT_SLOT},   {"(R)esult", RESULT_SLOT},        {"Next Subject >", RESULT_SLOT},
    };
    for (bool wait_for_look_ahead : {true, false}) {
        SCOPED_TRACE(wait_for_look_ahead ? "waiting for each step" : "pressing on");
        viewer_reset(app);
        gui_batch_init(app.window);
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
        error_recorder dialogs;
        int index = 0;
        for (const walk_step& step : walk) {
            const std::string name = std::to_string(++index) + ". " + step.button;
            press(step.button);
            expect_slots_of_pair(name + " (at once)");
            if (wait_for_look_ahead || step.slot_after == ALIGNED_SLOT || step.slot_after == RESULT_SLOT) {
                viewer_settle(app);
                expect_slots_of_pair(name);
                if (step.slot_after == ALIGNED_SLOT || step.slot_after == RESULT_SLOT) expect_filled(step.slot_after, name);
            }
        }
        EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    }
}

// N while blinking: the blink goes on with the new pair's aligned template.
TEST_F(pair_on_show, next_during_blink_blinks_the_new_pair) {
    click("Next Subject >");
    click("(B)link T/S");
    ASSERT_TRUE(app.viewer.blink_active);
    expect_slots_of_pair("blinking NGC1");
    press("Next Subject >");
    expect_slots_of_pair("N while blinking (at once)");
    for (int tick = 0; tick < 4; ++tick) {
        blink_tick(&app);
        viewer_settle(app);
        expect_slots_of_pair("blink tick " + std::to_string(tick));
    }
    EXPECT_TRUE(app.viewer.blink_active);
    EXPECT_EQ(object_on_show("after the ticks"), "NGC2");
    EXPECT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
}

// A pair whose alignment fails: the slots say why, the status line keeps the
// pair, and no dialog opens.
TEST_F(pair_on_show, a_failed_alignment_while_stepping_says_why_without_a_dialog) {
    // NGC2's template becomes a flat image: no stars to align by.
    star_field_params params;
    params.width = params.height = 300;
    params.star_count = 0;
    params.object = "NGC2";
    star_field_subject_params subject;
    ASSERT_EQ(write_star_field_pair(params, subject, template_path("NGC2"), (folder.path() / "spare.fits").string()), 0);
    error_recorder dialogs;
    click("Next Subject >");
    click("(R)esult");
    expect_filled(RESULT_SLOT, "NGC1's Result");
    click("Next Subject >");
    EXPECT_EQ(app.viewer.current_slot, RESULT_SLOT);
    EXPECT_EQ(app.viewer.slot_image[RESULT_SLOT], nullptr);
    const std::string caption = gtk_label_get_text(GTK_LABEL(app.window.filename_label));
    EXPECT_EQ(caption.rfind("No difference: ", 0), 0u) << caption;
    const std::string status = status_line_text(app.window);
    EXPECT_EQ(status.rfind("Subject 2 of 3, NGC2: template templates/NGC2.fits; Alignment failed: ", 0), 0u) << status;
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
}

}  // namespace

namespace {

// With the aligned slot or the Result on show, the status line still names
// the pair and the turn of the list, and the alignment's outcome follows.
TEST_F(pair_on_show, the_status_line_keeps_the_pair_before_the_outcome) {
    struct status_case {
        const char* button;
        const char* begins;  // the status line, once the work is done, begins so
    };
    const status_case cases[] = {
        {"Next Subject >", "Subject 1 of 3, NGC1: template templates/NGC1.fits"},
        {"(A)ligned T.", "Subject 1 of 3, NGC1: template templates/NGC1.fits; Aligned: x offset "},
        {"Next Subject >", "Subject 2 of 3, NGC2: template templates/NGC2.fits; Aligned: x offset "},
        {"(R)esult", "Subject 2 of 3, NGC2: template templates/NGC2.fits; Aligned: x offset "},
        {"Next Subject >", "Subject 3 of 3, NGC3: template templates/NGC3.fits; Aligned: x offset "},
        {"Next Subject >",
         "end of the list: back to the first subject. Subject 1 of 3, NGC1: template templates/NGC1.fits; Aligned: "},
        {"< Prev Subject",
         "start of the list: on to the last subject. Subject 3 of 3, NGC3: template templates/NGC3.fits; Aligned: "},
    };
    for (const status_case& c : cases) {
        click(c.button);
        const std::string status = status_line_text(app.window);
        EXPECT_EQ(status.rfind(c.begins, 0), 0u) << c.button << ": " << status;
        if (app.viewer.current_slot == ALIGNED_SLOT || app.viewer.current_slot == RESULT_SLOT) {
            EXPECT_NE(status.find(". Brightness "), std::string::npos) << c.button << ": " << status;
        }
    }
}

}  // namespace
