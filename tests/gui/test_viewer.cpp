// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer in the real window: loading slots, rendering, the aligned
// template, blink and the display controls.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "star_field/star_field.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"
#include "support/star_field_pair.h"
#include "viewer/blink_rate.h"
#include "viewer/display.h"
#include "viewer/display_controls.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "viewer/view.h"
#include "window_fixture.h"

namespace {

// Drives the viewer through the real window: each test starts the window with the test's own
// folder for both paths, writes synthetic FITS files there, loads them into slots, presses buttons
// by their captions and reads back labels, pictures and viewer state. Tests that need an alignment
// take their files from write_star_pair, the others from write_image or from an image put straight
// into a slot. Drawn pictures go through expect_rendered, which recomputes each pixel from the
// slot's image, its brightness factor and the current stretch, so a test has to set those through
// app before calling it.
class viewer : public real_window_test {
protected:
    // FITS_PATH is the test's folder; the configuration is re-read by every alignment.
    void SetUp() override { start_window(folder.slash(), folder.slash()); }

    // A FITS image whose pixel (x, y) is value(x, y).
    template <typename Value>
    void write_image(const std::string& name, int width, int height, Value value, const std::string& object = "") {
        fits_fixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.bitpix = USHORT_IMG_CODE;
        // Rows go outermost, so the values are stored row by row: pixel (x, y) lands at index y *
        // width + x.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) fixture.values.push_back(value(x, y));
        }
        // Without a name the file gets no OBJECT key at all, rather than an empty one.
        if (!object.empty()) fixture.text_keys.push_back({"OBJECT", object});
        write_fits_fixture((folder.path() / name).string(), fixture);
    }

    // A template and a subject of one star field that align, as t.fits and
    // s.fits.
    void write_star_pair(const std::string& object, double exposure = 1.0, int size = 300, int stars = 80) {
        star_field_params params;
        params.width = params.height = size;
        params.star_count = stars;
        params.object = object;
        star_field_subject_params subject;
        // The half pixel in x means the aligned template cannot be a plain shift by whole pixels;
        // it has to be resampled.
        subject.x_offset = 6.5;
        subject.y_offset = -3.0;
        subject.exposure = exposure;
        // A failed ASSERT returns from this helper only. The calling test runs on and then fails
        // at its own checks as well.
        ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "t.fits").string(),
                                        (folder.path() / "s.fits").string()),
                  0);
    }

    // Names the slot's file, loads it and lets the viewer settle, so the checks that follow see
    // the finished state. Names are relative to the test's folder, and read errors are reported
    // through dialogs, which is why tests that expect one keep an error_recorder alive around the
    // call.
    void load(int slot, const std::string& name) {
        set_slot_filename(app.viewer, slot, name);
        load_slot(app, slot, load_reporting::dialogs);
        viewer_settle(app);
    }

    static constexpr int USHORT_IMG_CODE = 20;
};

// Multiplying by 65793 (0x010101) copies the grey into the red, green and blue bytes: 128 becomes
// 0x808080. GDK then converts that to the pixel value of the display's visual, the form
// gdk_image_get_pixel returns.
guint32 grey_pixel(int grey) { return static_cast<guint32>(gdk_rgb_xpixel_from_rgb(static_cast<guint32>(grey) * 65793u)); }

// Every pixel of slot n's picture against the transform evaluated directly.
// These frames fit the image area, so the view shows them whole at 1:1 and
// the picture holds the frame pixel for pixel.
void expect_rendered(tarvelox_app& app, int n) {
    const image_record* image = app.viewer.slot_image[n].get();
    GdkImage* picture = app.window.display_images[n];
    ASSERT_NE(picture, nullptr);
    // The comparison below uses the same x and y for picture and image, which holds only at zoom 1
    // with the view at the top left corner. A scrolled or scaled view has to stop here instead of
    // producing meaningless mismatches.
    const view_geometry view = view_now(app);
    ASSERT_EQ(view.zoom, 1.0);
    ASSERT_EQ(view.left, 0);
    ASSERT_EQ(view.top, 0);
    ASSERT_EQ(picture->width, app.display.width);
    ASSERT_EQ(picture->height, app.display.height);
    // An empty slot has no image to derive levels from, so its transform stays null. The loop
    // touches the transform only after checking the image.
    transform_ptr transform =
        image ? transform_init(*image, app.viewer.slot_brightness_factor[n], app.display.transform_type) : nullptr;
    // Mismatches are counted and reported once per slot, as a wrong stretch would otherwise print
    // a failure for nearly every pixel.
    int mismatches = 0;
    for (int y = 0; y < app.display.height; ++y) {
        for (int x = 0; x < app.display.width; ++x) {
            int grey = 0;
            // The display can be larger than this slot's image. Pixels beyond the image's edge,
            // and all pixels of an empty slot, are expected to be black.
            if (image != nullptr && x < image->width && y < image->height) {
                grey = transform_do(*transform, static_cast<double>(image->at(x, y)));
            }
            if (gdk_image_get_pixel(picture, x, y) != grey_pixel(grey)) ++mismatches;
        }
    }
    transform_free(std::move(transform));
    EXPECT_EQ(mismatches, 0) << "slot " << n;
}

std::string label_text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

TEST_F(viewer, loading_renders_and_a_larger_image_remakes_every_picture) {
    // The values rise from 900 to 2057 across the frame with different steps in x and y, so a
    // picture with swapped axes or a wrong row length would not match.
    write_image("small.fits", 40, 30, [](int x, int y) { return 900 + 20 * x + 13 * y; }, "NGC 1234");
    load(TEMPLATE_SLOT, "small.fits");
    ASSERT_NE(app.viewer.slot_image[0], nullptr);
    EXPECT_EQ(app.display.width, 40);
    EXPECT_EQ(app.display.height, 30);
    expect_rendered(app, 0);
    EXPECT_EQ(label_text(app.window.filename_label), "Filename: small.fits");
    // The space in the OBJECT key is dropped for display.
    EXPECT_EQ(label_text(app.window.object_name_label), "Object name: NGC1234");
    EXPECT_EQ(app.viewer.alignment_stale, 1);

    write_image("large.fits", 64, 48, [](int x, int y) { return 1000 + ((x * 7 + y * 3) % 500); });
    load(SUBJECT_SLOT, "large.fits");
    EXPECT_EQ(app.display.width, 64);
    EXPECT_EQ(app.display.height, 48);
    for (int i = 0; i < 4; ++i) {
        // Made anew at the larger size (a new picture may reuse the old one's address).
        ASSERT_NE(app.window.display_images[i], nullptr) << i;
        EXPECT_EQ(app.window.display_images[i]->width, 64) << i;
        EXPECT_EQ(app.window.display_images[i]->height, 48) << i;
        expect_rendered(app, i);  // the small template with black margins, empty slots black
    }
    // The subject is not on show: the labels still describe the template.
    EXPECT_EQ(label_text(app.window.filename_label), "Filename: small.fits");
}

// Puts an image straight into the Result slot, so it can hold values that an unsigned 16-bit FITS
// file cannot: the blank marker, negatives and numbers above 65535.
TEST_F(viewer, every_stretch_and_out_of_table_values_render_as_the_transform_says) {
    auto image = image_create(300, 4, 0);
    const std::int32_t special[] = {BLANK_VALUE, -5000, 0, 1, 70000, 65535, 2147483647};
    // The first seven pixels are the special values. The rest cycle through 0 to 65999, so a few
    // of them pass 65535 too: pixel 1081 gets 65941.
    for (int i = 0; i < 300 * 4; ++i) image->pixels[i] = i < 7 ? special[i] : (i * 61) % 66000;
    // No file was loaded to measure these, so the levels are set by hand. Both the viewer's
    // drawing and the transform in expect_rendered start from the same numbers.
    image->lower_decile = 1000;
    image->upper_decile = 1200;
    image->sky_level = 1100;
    image->sky_noise = 40;
    image->bright_level = 30000;
    app.viewer.slot_image[RESULT_SLOT] = std::move(image);
    for (int type : {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA, TRANSFORM_AUTO}) {
        // Selecting through the viewer also sets app.display.transform_type, which expect_rendered
        // reads to build its own transform.
        select_transform(app, type);
        expect_rendered(app, RESULT_SLOT);
    }
}

// The dialog says what failed; the status line says for which slot.
TEST_F(viewer, a_file_that_cannot_be_read_is_named_with_its_slot_in_the_status_line) {
    error_recorder errors;
    load(SUBJECT_SLOT, "missing.fits");
    EXPECT_EQ(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    // An ASSERT, because the next line indexes the first message.
    ASSERT_FALSE(errors.messages().empty());
    // The status line holds one line of text, so only the dialog's first line is expected there.
    // If the message has no newline, find gives npos and substr takes it whole.
    const std::string first_line = errors.messages()[0].substr(0, errors.messages()[0].find('\n'));
    EXPECT_EQ(status_line_text(app.window), "could not read the subject missing.fits: " + first_line);
}

// An empty name is not a read error: the slot stays without an image and its object name is the
// placeholder. With nothing loaded the display keeps width 0.
TEST_F(viewer, empty_file_name_leaves_the_slot_empty_and_black) {
    load(SUBJECT_SLOT, "");
    EXPECT_EQ(app.viewer.slot_image[1], nullptr);
    EXPECT_EQ(app.viewer.slot_object_name[1], "<undefined>");
    EXPECT_EQ(app.display.width, 0);
}

// Counts alignment runs by a message in the log, found in the working directory. The count covers
// the whole log, so a test that has already aligned should compare against an earlier count.
int alignment_runs() {
    std::string log = read_text_file("tarvelox.log");
    int runs = 0;
    // Stepping one character past each hit keeps find from returning the same place again.
    for (std::size_t at = 0; (at = log.find("Reading in template FITS file", at)) != std::string::npos; ++at) ++runs;
    return runs;
}

TEST_F(viewer, aligned_template_is_made_only_when_stale_and_a_failed_run_leaves_it_black) {
    // Flat images have no stars: the alignment fails and slot 2 stays empty,
    // with a caption and a status line that say why, and no dialog.
    write_image("flat.fits", 32, 32, [](int, int) { return 1000; }, "M 51");
    error_recorder errors;
    load(TEMPLATE_SLOT, "flat.fits");
    load(SUBJECT_SLOT, "flat.fits");
    click("(A)ligned T.");
    EXPECT_EQ(alignment_runs(), 1);
    EXPECT_EQ(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    // The message after << is evaluated only when the check fails, so messages()[0] is not read
    // while the list is empty.
    EXPECT_TRUE(errors.messages().empty()) << errors.messages()[0];
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), "Aligned Template");
    const std::string reason =
        "Error: Less than three stars could be identified in the image, so pattern recognition is not possible. "
        "Could not match images together.";
    EXPECT_NE(read_text_file("tarvelox.log").find(reason), std::string::npos);
    EXPECT_EQ(label_text(app.window.filename_label), "No aligned template: " + reason);
    EXPECT_EQ(status_line_text(app.window), "Alignment failed: " + reason);
    // The object name is still shown although the aligned slot has no image.
    EXPECT_EQ(label_text(app.window.object_name_label), "Object name: M51");
    expect_rendered(app, ALIGNED_SLOT);

    click("(A)ligned T.");
    EXPECT_EQ(alignment_runs(), 1);  // nothing loaded since: no new run

    // A load while the aligned template is on show runs the alignment again.
    load(SUBJECT_SLOT, "flat.fits");
    EXPECT_EQ(alignment_runs(), 2);
}

// Showing the aligned template without a subject runs nothing, yet clears the stale mark. Loading
// the subject has to start the alignment by itself, as the aligned template is still on show and
// no button is pressed again.
TEST_F(viewer, no_subject_named_starts_no_alignment) {
    write_image("flat.fits", 32, 32, [](int, int) { return 1000; });
    load(TEMPLATE_SLOT, "flat.fits");
    click("(A)ligned T.");
    EXPECT_EQ(alignment_runs(), 0);
    EXPECT_EQ(app.viewer.alignment_stale, 0);
    load(SUBJECT_SLOT, "flat.fits");  // on show: runs now
    EXPECT_EQ(alignment_runs(), 1);
}

TEST_F(viewer, blink_alternates_and_any_slot_button_ends_it) {
    write_star_pair("NGC 99");
    error_recorder errors;
    load(TEMPLATE_SLOT, "t.fits");
    load(SUBJECT_SLOT, "s.fits");
    click("(B)link T/S");
    EXPECT_TRUE(errors.messages().empty());
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the text; the offsets after it are left open.
    EXPECT_EQ(status_line_text(app.window).rfind("Aligned: x offset ", 0), 0u) << status_line_text(app.window);
    EXPECT_EQ(app.viewer.blink_active, 1);
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), " Template -- Blinking");
    EXPECT_EQ(label_text(app.window.filename_label), "Blinking subject image and realigned template.");
    // Calls the timer's step directly, so the test moves from one picture to the other without
    // waiting out the interval.
    blink_tick(&app);
    EXPECT_EQ(app.viewer.current_slot, SUBJECT_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), " Subject -- Blinking");
    // Loading while blinking starts no alignment; the next tick to the aligned template does.
    int runs = alignment_runs();
    load(TEMPLATE_SLOT, "t.fits");
    EXPECT_EQ(alignment_runs(), runs);
    blink_tick(&app);
    viewer_settle(app);
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    EXPECT_EQ(alignment_runs(), runs + 1);
    EXPECT_EQ(app.viewer.blink_active, 1);

    click("(T)emplate");
    EXPECT_EQ(app.viewer.blink_active, 0);
    EXPECT_EQ(app.viewer.current_slot, TEMPLATE_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), "Template");
    blink_tick(&app);  // blink is off: nothing changes
    EXPECT_EQ(app.viewer.current_slot, TEMPLATE_SLOT);
}

// The blink timer runs at the chosen interval: choosing restarts it (the old
// timer is gone), blinking goes on, and quitting stops it.
TEST_F(viewer, the_blink_rate_is_a_choice_of_half_a_second_one_or_two) {
    GtkComboBox* chooser = GTK_COMBO_BOX(app.window.blink_rate_chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(blink_interval_ms(app), 1000u);
    // GTK returns a newly allocated string here, which the caller must release with g_free.
    gchar* start = gtk_combo_box_get_active_text(chooser);
    EXPECT_STREQ(start, "1 s");
    g_free(start);
    app.viewer.blink_active = 1;  // as "(B)link T/S" leaves it
    struct choice {
        int index;
        const char* text;
        guint interval;
    };
    // The chooser starts at index 1, and the order 0, 2, 1 makes each step differ from the choice
    // before it. Setting the index that is already active would be no change and would not show a
    // restart.
    for (const choice& c : {choice{0, "0.5 s", 500}, choice{2, "2 s", 2000}, choice{1, "1 s", 1000}}) {
        // The old id is kept because the restart replaces blink_timer. With it the loop can check
        // both sides: the old source is gone from the default main context (the nullptr argument)
        // and the new one is there.
        const guint before = app.window.blink_timer;
        ASSERT_NE(g_main_context_find_source_by_id(nullptr, before), nullptr);
        gtk_combo_box_set_active(chooser, c.index);
        gchar* text = gtk_combo_box_get_active_text(chooser);
        EXPECT_STREQ(text, c.text);
        g_free(text);
        EXPECT_EQ(blink_interval_ms(app), c.interval) << c.text;
        EXPECT_NE(app.window.blink_timer, before) << c.text;
        EXPECT_EQ(g_main_context_find_source_by_id(nullptr, before), nullptr) << c.text;
        EXPECT_NE(g_main_context_find_source_by_id(nullptr, app.window.blink_timer), nullptr) << c.text;
        EXPECT_EQ(app.viewer.blink_active, 1);
    }
    // Taken before quitting, so that the source can still be looked up by its id afterwards.
    const guint last = app.window.blink_timer;
    gui_quit(nullptr, nullptr, &app);
    EXPECT_EQ(blink_interval_ms(app), 0u);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, last), nullptr);
}

// The mean of the valid pixels of an image.
double valid_mean(const image_record& image) {
    double sum = 0.0;
    long count = 0;
    for (std::int32_t pixel : image.pixels) {
        if (pixel_is_valid(pixel)) {
            sum += pixel;
            ++count;
        }
    }
    // An image with no valid pixel gives 0 instead of dividing by zero. A caller that divides by
    // the result needs at least one valid pixel.
    return count > 0 ? sum / count : 0.0;
}

// After an alignment the aligned slot shows the template matched to the
// subject's brightness (its own pixels stay the resampled template), the
// Result slot their difference about its zero; "Match brightness" off shows
// the template as resampled.
TEST_F(viewer, the_blink_matches_brightness_and_the_result_shows_the_difference) {
    // The subject gets 1.6 times the exposure, so the fitted gain should be close to 1.6. The
    // larger field and its 300 stars give the fit more to work with than the defaults.
    write_star_pair("NGC 5", 1.6, 700, 300);
    load(TEMPLATE_SLOT, "t.fits");
    load(SUBJECT_SLOT, "s.fits");
    click("(A)ligned T.");
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    ASSERT_TRUE(app.viewer.aligned_fit.valid);
    EXPECT_NEAR(app.viewer.aligned_fit.gain, 1.6, 0.08);
    ASSERT_NE(app.viewer.aligned_matched, nullptr);
    // Compares pointers, not contents: the viewer has to show the matched image itself in the
    // aligned slot.
    EXPECT_EQ(shown_image(app.viewer, ALIGNED_SLOT), app.viewer.aligned_matched.get());
    const image_record& subject = *app.viewer.slot_image[SUBJECT_SLOT];
    const double subject_mean = valid_mean(subject);
    EXPECT_NEAR(valid_mean(*app.viewer.aligned_matched) / subject_mean, 1.0, 0.03);
    // On the stars the matched template is much nearer the subject than the
    // template as resampled.
    double matched_error = 0.0, raw_error = 0.0;
    // One index serves all three images, because the aligned template and its matched form lie on
    // the subject's pixel grid.
    for (std::size_t i = 0; i < subject.pixels.size(); ++i) {
        const std::int32_t s = subject.pixels[i], m = app.viewer.aligned_matched->pixels[i],
                           r = app.viewer.slot_image[ALIGNED_SLOT]->pixels[i];
        // Blank pixels in any of the three are skipped, and so is everything below twice the
        // subject's mean. Sky pixels far outnumber star pixels and would drown the difference in
        // brightness.
        if (!pixel_is_valid(s) || !pixel_is_valid(m) || !pixel_is_valid(r) || s < 2 * subject_mean) continue;
        // Pixels at the 16-bit ceiling no longer follow the gain, so they would count as errors of
        // the match.
        if (s >= 65535 || r >= 65535) continue;
        // Leaving any offset aside, a star pixel of 10000 in the resampled template is about 16000
        // in the subject: the raw error is near 6000, the matched error near 0.
        matched_error += std::abs(s - m);
        raw_error += std::abs(s - r);
    }
    // Shows that some bright pixels passed the filters. With none, both sums would be 0 and the
    // comparison below would fail without saying why.
    EXPECT_GT(raw_error, 0.0);
    EXPECT_LT(matched_error, 0.5 * raw_error);
    // Only the leading digit of the gain is checked, since the fit may come out slightly to either
    // side of 1.6.
    EXPECT_NE(status_line_text(app.window).find("Brightness matched: subject = 1."), std::string::npos)
        << status_line_text(app.window);
    // Drawn with the subject's levels: every stretch gives a value the same grey in both.
    for (int type : {TRANSFORM_LINEAR, TRANSFORM_LOG, TRANSFORM_GAMMA, TRANSFORM_AUTO}) {
        transform_ptr on_subject = transform_init(subject, 1.0, type);
        transform_ptr on_matched = transform_init(*app.viewer.aligned_matched, 1.0, type);
        // Steps of 97 sample 676 values from 1 to 65476, enough to cover the range without trying
        // each value for every stretch.
        for (std::int32_t value = 1; value <= 65535; value += 97) {
            ASSERT_EQ(transform_do(*on_matched, value), transform_do(*on_subject, value)) << type << " " << value;
        }
        transform_free(std::move(on_subject));
        transform_free(std::move(on_matched));
    }

    ASSERT_NE(app.viewer.slot_image[RESULT_SLOT], nullptr);
    EXPECT_TRUE(app.viewer.result_is_difference);
    std::vector<std::int32_t> values;
    for (std::int32_t pixel : app.viewer.slot_image[RESULT_SLOT]->pixels) {
        if (pixel_is_valid(pixel)) values.push_back(pixel);
    }
    ASSERT_FALSE(values.empty());
    // Places the median at the middle index without sorting the rest. The median is used because
    // leftovers at the stars, which can be large, hardly move it, while a wrong sky level shifts
    // it directly.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    EXPECT_NEAR(values[values.size() / 2], DIFFERENCE_ZERO, 20);

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.window.match_button), FALSE);
    EXPECT_EQ(shown_image(app.viewer, ALIGNED_SLOT), app.viewer.slot_image[ALIGNED_SLOT].get());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.window.match_button), TRUE);
    EXPECT_EQ(shown_image(app.viewer, ALIGNED_SLOT), app.viewer.aligned_matched.get());

    // A new pair: the old match and difference go with its alignment.
    load(TEMPLATE_SLOT, "t.fits");
    // Leaves the aligned template and comes back to it, so the check reads the match that belongs
    // to the reloaded pair.
    click("(T)emplate");
    click("(A)ligned T.");
    EXPECT_NE(app.viewer.aligned_matched, nullptr);
}

TEST_F(viewer, result_without_a_template_is_black_and_says_why) {
    write_image("a.fits", 20, 10, [](int x, int) { return 2000 + x; }, "IC 10");
    load(SUBJECT_SLOT, "a.fits");
    click("(R)esult");
    EXPECT_EQ(app.viewer.current_slot, RESULT_SLOT);
    EXPECT_EQ(label_text(app.window.slot_name_label), "Result");
    EXPECT_EQ(label_text(app.window.filename_label), "No difference: no template for this subject");
    // The name comes from the subject, the only file loaded.
    EXPECT_EQ(label_text(app.window.object_name_label), "Object name: IC10");
    expect_rendered(app, RESULT_SLOT);
}

std::string entry_text(tarvelox_app& app, int slot) {
    return gtk_entry_get_text(GTK_ENTRY(app.window.brightness_entries[slot]));
}

TEST_F(viewer, brighten_and_dim_step_by_1_1_within_their_bounds) {
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        // The number in a caption counts the buttons, not the slots: (1) and (2) brighten and dim
        // slot 0, (3) and (4) slot 1.
        click("Brighten (1)");
        seen.push_back(entry_text(app, 0));
    }
    for (int i = 0; i < 3; ++i) {
        click("Dim (4)");
        seen.push_back(entry_text(app, 1));
    }
    // Brightening divides the factor by 1.1 and dimming multiplies it, so a smaller factor means a
    // brighter picture: 1 / 1.1 = 0.909, shown as 0.91, and 1.1 * 1.1 * 1.1 = 1.331, shown as
    // 1.33.
    EXPECT_EQ(seen, (std::vector<std::string>{"0.91", "0.83", "0.75", "1.10", "1.21", "1.33"}));

    app.viewer.slot_brightness_factor[2] = 1.0;
    int presses = 0;
    // The limit of 100 ends the loop if the factor stops short of its bound.
    while (app.viewer.slot_brightness_factor[2] > 0.01 && presses < 100) {
        brighten_slot(app, 2);
        ++presses;
    }
    // After 48 steps the factor is about 0.0103, and the 49th would give 0.0094, so it is held at
    // 0.01. This needs the full factor to be kept between presses: stepping from the two shown
    // decimals would stick at 0.05, as 0.05 / 1.1 rounds back to 0.05.
    EXPECT_EQ(presses, 49);
    brighten_slot(app, 2);
    // An exact comparison works because the bound itself is stored, not the result of a division.
    EXPECT_EQ(app.viewer.slot_brightness_factor[2], 0.01);
    EXPECT_EQ(entry_text(app, 2), "0.01");

    app.viewer.slot_brightness_factor[3] = 1.0;
    presses = 0;
    while (app.viewer.slot_brightness_factor[3] < 10.0 && presses < 100) {
        dim_slot(app, 3);
        ++presses;
    }
    // 1.1 to the 24th is about 9.85, and the 25th step would pass 10, so it is held there.
    EXPECT_EQ(presses, 25);
    EXPECT_EQ(entry_text(app, 3), "10.00");
}

// What is typed into a brightness entry, the factor the slot should then have, and the text
// written back with two decimals.
struct entry_case {
    const char* typed;
    double factor;
    const char* shown;
};

// Deriving from viewer gives each parameter its own freshly started window, so the factor starts
// at its initial value in every case.
class brightness_entry : public viewer, public testing::WithParamInterface<entry_case> {};

TEST_P(brightness_entry, is_read_bounded_and_written_back) {
    write_image("a.fits", 20, 10, [](int x, int) { return 1000 + 30 * x; });
    load(TEMPLATE_SLOT, "a.fits");
    gtk_entry_set_text(GTK_ENTRY(app.window.brightness_entries[0]), GetParam().typed);
    // Emits the signal GTK sends when Enter is pressed in an entry. Setting the text alone does
    // not emit it.
    g_signal_emit_by_name(app.window.brightness_entries[0], "activate");
    EXPECT_DOUBLE_EQ(app.viewer.slot_brightness_factor[0], GetParam().factor);
    EXPECT_EQ(entry_text(app, 0), GetParam().shown);
    // No widget holds the focus afterwards, so the entry does not keep taking the keys typed next.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(app.window.main_window)), nullptr);
    expect_rendered(app, 0);
}

// The whole text must be a number, so "2abc" leaves the factor at 1 like "abc" does, while
// surrounding spaces are accepted. Numbers are held between 0.01 and 10, including those too large
// for a double: "1e999" ends at 10 and "-1e999" at 0.01, while "0e999" is simply zero and ends at
// 0.01.
INSTANTIATE_TEST_SUITE_P(viewer, brightness_entry,
                         testing::Values(entry_case{"abc", 1.0, "1.00"}, entry_case{"2abc", 1.0, "1.00"},
                                         entry_case{" 2.5 ", 2.5, "2.50"}, entry_case{"0", 0.01, "0.01"},
                                         entry_case{"50", 10.0, "10.00"}, entry_case{"2.5", 2.5, "2.50"},
                                         entry_case{"0.91", 0.91, "0.91"}, entry_case{"0e999", 0.01, "0.01"},
                                         entry_case{"1e999", 10.0, "10.00"}, entry_case{"-1e999", 0.01, "0.01"}));

TEST_F(viewer, choosing_a_stretch_rerenders_every_slot_and_keeps_the_factors) {
    // One frame is wider and the other taller, so neither covers the other.
    write_image("a.fits", 30, 20, [](int x, int y) { return 900 + 25 * x + 9 * y; });
    write_image("b.fits", 20, 30, [](int x, int y) { return 950 + 11 * x + 31 * y; });
    load(TEMPLATE_SLOT, "a.fits");
    load(SUBJECT_SLOT, "b.fits");
    // Gives the two loaded slots different factors, 1.10 and 0.91. A redraw that reset them or
    // used one slot's factor for both would show in the entries or in the pictures.
    click("Dim (2)");
    click("Brighten (3)");
    click("Log");
    EXPECT_EQ(app.display.transform_type, TRANSFORM_LOG);
    EXPECT_EQ(entry_text(app, 0), "1.10");
    EXPECT_EQ(entry_text(app, 1), "0.91");
    // Covers the aligned and Result slots as well, though neither was opened: a change of stretch
    // redraws pictures that are not on show.
    for (int i = 0; i < 4; ++i) expect_rendered(app, i);
    click("Gamma");
    for (int i = 0; i < 4; ++i) expect_rendered(app, i);
    click("Auto");
    EXPECT_EQ(app.display.transform_type, TRANSFORM_AUTO);
    for (int i = 0; i < 4; ++i) expect_rendered(app, i);
}

}  // namespace
