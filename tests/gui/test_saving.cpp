// The save buttons and the AutoSearch buttons in the real window.
#include <fitsio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "image/jpeg_export.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_fixture.h"

namespace {

// Runs the save buttons on a small image placed straight into the template slot, with no file
// loaded. Saves go to "out", a subfolder of the observations' folder, so tests can check that it
// stays empty.
class saving : public real_window_test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder.path() / "out");
        output = folder.slash() + "out/";
        start_window(folder.slash(), output);
        auto image = image_create(16, 8, 500);
        // A ramp in which each pixel differs, so a shifted or swapped pixel shows: pixel 2 holds
        // 400 + 37 * 2 = 474 and pixel 127 holds 5099. Pixels 0 and 1 are then overwritten with
        // the two special cases, blank and negative.
        for (int i = 0; i < 16 * 8; ++i) image->pixels[i] = 400 + 37 * i;
        image->pixels[0] = BLANK_VALUE;
        image->pixels[1] = -20;
        // The deciles are set by hand and lie inside the ramp: pixel 2 (474) is below 500, and
        // pixels from 98 on (4026 and up) are above 4000.
        image->lower_decile = 500;
        image->upper_decile = 4000;
        app.viewer.slot_image[TEMPLATE_SLOT] = std::move(image);
    }
    void TearDown() override {
        real_window_test::TearDown();
        // The JPEG settings are global and outlive the window, so they are reset once it is gone,
        // ready for the next test.
        jpeg_export_reset();
    }

    // The name must be in the entry before the click, because the save takes it from there. It is
    // relative to the output folder.
    void save_as(const std::string& name, const std::string& button) {
        gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), name.c_str());
        click(button);
    }

    // The lines of tarvelox.log that follow the start-up messages.
    std::string log() { return read_text_file(folder.path() / "tarvelox.log"); }

    std::string output;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(saving, jpeg_of_the_slot_on_show_is_written_and_logged) {
    // No slot is selected first: the window starts with the template slot on show, which SetUp
    // filled.
    save_as("night.jpg", "Save to JPEG");
    FILE* file = std::fopen((output + "night.jpg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    jpeg_decompress_struct reader{};
    jpeg_error_mgr errors{};
    // libjpeg reports problems through this handler, so it has to be in place before the
    // decompressor is created.
    reader.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reader);
    jpeg_stdio_src(&reader, file);
    // The header alone gives the size and component count, so no scanline is decoded and the
    // reader can be destroyed straight away.
    jpeg_read_header(&reader, TRUE);
    EXPECT_EQ(reader.image_width, 16u);
    EXPECT_EQ(reader.image_height, 8u);
    EXPECT_EQ(reader.num_components, 3);
    jpeg_destroy_decompress(&reader);
    std::fclose(file);

    std::string text = log();
    // Matching starts at the closing bracket, which leaves the varying prefix of the log line out
    // of the comparison.
    EXPECT_TRUE(contains(text, "] Commencing output of image to JPEG file.\n"));
    EXPECT_TRUE(contains(text, "] Output filename, excluding path = night.jpg\n"));
    EXPECT_TRUE(contains(text, "] Completed output of image to JPEG file.\n"));
    // The save always uses T, T, T, whatever the configuration says.
    EXPECT_EQ(jpeg_channel_options[1], JPEG_CHANNEL_T);
}

// The red samples of an RGB JPEG, top row first.
std::vector<int> jpeg_reds(const std::string& path, int& width, int& height) {
    std::vector<int> reds;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file gives an empty result and leaves width and height untouched; the caller sets
    // them to 0 first, so its size check fails before any sample is indexed.
    if (file == nullptr) return reds;
    jpeg_decompress_struct reader{};
    jpeg_error_mgr errors{};
    reader.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reader);
    jpeg_stdio_src(&reader, file);
    jpeg_read_header(&reader, TRUE);
    jpeg_start_decompress(&reader);
    width = static_cast<int>(reader.output_width);
    height = static_cast<int>(reader.output_height);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * reader.output_components);
    while (reader.output_scanline < reader.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&reader, rows, 1);
        // Samples are interleaved and red comes first: with three components, the red of pixel 5
        // is at index 15.
        for (int x = 0; x < width; ++x) reds.push_back(row[static_cast<std::size_t>(x) * reader.output_components]);
    }
    // libjpeg allows this call only after all scanlines have been read, which the loop above
    // ensures.
    jpeg_finish_decompress(&reader);
    jpeg_destroy_decompress(&reader);
    std::fclose(file);
    return reds;
}

// "Save as shown" writes what the slot on screen shows: the image it shows
// (the matched template in the aligned slot), through the stretch on screen
// at the slot's factor, whatever the configuration's JPEG choices.
TEST_F(saving, as_shown_writes_the_picture_on_screen_with_its_stretch) {
    auto matched = image_create(16, 8, 500);
    // This ramp falls from 3000 to 1603 while the template's rises, so saving the aligned slot's
    // own image instead of the matched one would give clearly different samples.
    for (int i = 0; i < 16 * 8; ++i) matched->pixels[i] = 3000 - 11 * i;
    matched->lower_decile = 1800;
    matched->upper_decile = 2900;
    app.viewer.slot_image[ALIGNED_SLOT] = std::make_unique<image_record>(*app.viewer.slot_image[TEMPLATE_SLOT]);
    app.viewer.aligned_matched = std::move(matched);
    JPEG_AS_FITS = 1;  // the configuration's choice is not the as-shown save's
    struct case_ {
        int slot;
        int stretch;
        double factor;
    };
    for (const case_& c : {case_{TEMPLATE_SLOT, TRANSFORM_LINEAR, 1.0}, case_{TEMPLATE_SLOT, TRANSFORM_GAMMA, 0.5},
                           case_{ALIGNED_SLOT, TRANSFORM_AUTO, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", stretch " << c.stretch);
        // Slot, stretch and factor are set directly in the state, not through the buttons, so the
        // save has to read them at the moment of the click.
        app.viewer.current_slot = c.slot;
        app.display.transform_type = c.stretch;
        app.viewer.slot_brightness_factor[c.slot] = c.factor;
        // Slot and stretch in the name keep the three files apart; a repeated name would bring up
        // the overwrite question instead of saving.
        const std::string name = "shown" + std::to_string(c.slot) + std::to_string(c.stretch) + ".jpg";
        save_as(name, "Save as shown");
        int width = 0, height = 0;
        const std::vector<int> reds = jpeg_reds(output + name, width, height);
        ASSERT_EQ(width, 16);
        ASSERT_EQ(height, 8);
        const image_record& shown = *shown_image(app.viewer, c.slot);
        // The expected samples come from the program's own transform, so this checks that file and
        // stretch agree, not that the stretch itself is right.
        transform_ptr transform = transform_init(shown, c.factor, c.stretch);
        int off = 0;
        for (int i = 2; i < 16 * 8; ++i) {  // past the blank and the negative pixel
            // JPEG is lossy, so up to 4 levels of difference are accepted. Using one index for
            // both sides also checks that the first row in memory is the top row of the file.
            if (std::abs(reds[i] - transform_do(*transform, shown.pixels[i])) > 4) ++off;
        }
        transform_free(std::move(transform));
        EXPECT_EQ(off, 0);
    }
    EXPECT_EQ(JPEG_AS_FITS, 1);
    EXPECT_TRUE(contains(log(), "] Completed output of image to JPEG file.\n"));
}

TEST_F(saving, fits_writes_the_raw_pixels_with_blank_and_negative_as_zero) {
    save_as("night.fits", "Save to FITS");
    EXPECT_EQ(JPEG_AS_FITS, 0);
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, (output + "night.fits").c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    std::vector<long> values(16 * 8);
    // CFITSIO counts elements from 1. An error here stays in status through the close, so the
    // single check after it covers both calls.
    fits_read_img(file, TLONG, 1, 16 * 8, nullptr, values.data(), nullptr, &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 400 + 37 * 2);
    // 5099 lies above the upper decile of 4000, so finding it unchanged shows that the pixels were
    // not stretched or clipped.
    EXPECT_EQ(values[127], 400 + 37 * 127);
    EXPECT_TRUE(contains(log(), "] Completed output of image to FITS file.\n"));
}

TEST_F(saving, blink_mode_refuses_both_saves) {
    error_recorder errors;
    app.viewer.blink_active = 1;
    save_as("a.jpg", "Save to JPEG");
    save_as("a.fits", "Save to FITS");
    // Blinking is switched off before the assertions, so a fatal one cannot leave it on for
    // TearDown.
    app.viewer.blink_active = 0;
    ASSERT_EQ(errors.messages().size(), 2u);
    EXPECT_TRUE(contains(errors.messages()[1],
                         "] Error: Tarvelox is presently in blinking mode. Select image to be exported, and then try "
                         "again.\n"));
    // The refusal comes before the save's first log line, unlike the empty slot in the next test,
    // which gets as far as "Commencing".
    EXPECT_FALSE(contains(log(), "Commencing"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
}

TEST_F(saving, an_empty_slot_ends_after_the_commencing_line_and_says_so) {
    error_recorder errors;
    // SetUp puts nothing in the result slot, so showing it gives an empty slot to save.
    click("(R)esult");
    save_as("a.jpg", "Save to JPEG");
    std::string text = log();
    EXPECT_TRUE(contains(text, "Commencing output of image to JPEG file."));
    EXPECT_FALSE(contains(text, "Output filename"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_TRUE(contains(errors.messages()[0], "There is no image on show to save: the slot is empty."));
}

// Returns null when no question is open, which the tests also use to show that none was asked. The
// title is matched exactly as the program spells it.
GtkWindow* question_dialog(tarvelox_app& app) {
    for (GtkWindow* window : visible_toplevels_except(app.window.main_window)) {
        const gchar* title = gtk_window_get_title(window);
        // An untitled window has a null title, which must not reach the std::string constructor.
        if (title != nullptr && std::string(title) == "Tarvelox Comfirm") return window;
    }
    return nullptr;
}

void click_in(GtkWindow* window, const std::string& text) {
    std::vector<GtkWidget*> found;
    collect_buttons(GTK_WIDGET(window), text, found);
    // A fatal failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(found.size(), 1u) << text;
    gtk_button_clicked(GTK_BUTTON(found[0]));
    // The answer's work and the closing of the dialog are finished before the caller looks at the
    // file.
    run_pending_events();
}

// A save over an existing file asks first; only OK replaces it.
TEST_F(saving, a_save_over_an_existing_file_asks_first) {
    for (const char* button : {"Save to JPEG", "Save to FITS"}) {
        SCOPED_TRACE(button);
        // Written anew for each button, since the OK at the end of the first round replaces the
        // contents.
        write_text_file(output + "old.file", "kept");
        save_as("old.file", button);
        GtkWindow* question = question_dialog(app);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(read_text_file(output + "old.file"), "kept");
        click_in(question, "Cancel");
        EXPECT_EQ(read_text_file(output + "old.file"), "kept");

        save_as("old.file", button);
        // The first dialog has been answered, so its pointer is stale and the new question has to
        // be looked up.
        question = question_dialog(app);
        ASSERT_NE(question, nullptr);
        click_in(question, "OK");
        EXPECT_NE(read_text_file(output + "old.file"), "kept");
        EXPECT_EQ(question_dialog(app), nullptr);
    }
}

// With the output folder the observations' own, a save never replaces an
// observation the night knows, whatever the name used.
TEST_F(saving, an_observation_is_never_replaced) {
    // The contents are only a marker, not a FITS image, so any overwrite would show.
    write_text_file(folder.path() / "t.fits", "observation");
    // Giving the slot this name is what makes the file an observation the night knows.
    set_slot_filename(app.viewer, TEMPLATE_SLOT, "t.fits");
    set_jpeg_path(folder.slash().c_str());
    error_recorder errors;
    // The second name reaches the same file through the "out" folder, so comparing the typed text
    // alone would not recognise it.
    for (const char* name : {"t.fits", "out/../t.fits"}) {
        save_as(name, "Save to FITS");
        // The save is refused outright: no question appears, so there is no OK that could replace
        // the file.
        EXPECT_EQ(question_dialog(app), nullptr);
        EXPECT_EQ(read_text_file(folder.path() / "t.fits"), "observation");
    }
    ASSERT_EQ(errors.messages().size(), 2u);
    EXPECT_TRUE(contains(errors.messages()[0], "is an observation of this night: it is not replaced."));
}

TEST_F(saving, a_failed_write_is_reported_and_never_logged_as_completed) {
    error_recorder errors;
    save_as("", "Save to FITS");  // the path is the output folder itself
    // The folders in this name do not exist, so the file cannot be created.
    save_as("no/such/folder.jpg", "Save to JPEG");
    EXPECT_EQ(errors.messages().size(), 2u);
    EXPECT_FALSE(contains(log(), "Completed"));
}

TEST_F(saving, both_autosearch_buttons_report_that_searching_is_disabled) {
    error_recorder errors;
    click("This image");
    click("Batch");
    ASSERT_EQ(errors.messages().size(), 2u);
    for (const std::string& message : errors.messages()) {
        EXPECT_TRUE(contains(message, "] Full automated supernova searching is disabled in version 0.6.0 of Tarvelox.\n"));
        // The message itself opens with the bracketed prefix, with nothing in front of it.
        EXPECT_EQ(message[0], '[');
    }
}

}  // namespace
