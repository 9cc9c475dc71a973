// SPDX-License-Identifier: GPL-3.0-or-later
// The save buttons and the AutoSearch buttons in the real window.
#include <fitsio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "image/jpeg_export.h"
#include "support/configured_settings.h"
#include "support/fits_fixture.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"
#include "support/writer_readback.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "window_fixture.h"

namespace {

// Puts a small image straight into the template slot of the real window, so the tests need no
// observation on disk. Each test types a name, presses a save button and then judges the result by
// the file written, the log, the status line and the recorded error messages. The other slots stay
// empty unless a test fills them.
class saving : public real_window_test {
protected:
    void SetUp() override {
        // The output folder has to exist before a save: a missing folder makes the save fail, as
        // the test of failed writes shows.
        std::filesystem::create_directory(folder.path() / "out");
        output = folder.slash() + "out/";
        start_window(folder.slash(), output);
        auto image = image_create(16, 8, 500);
        // A rising ramp gives every pixel its own value, from 400 at index 0 to 400 + 37 * 127 =
        // 5099 at the last, so a shifted or flipped image would not match.
        for (int i = 0; i < 16 * 8; ++i) image->pixels[i] = 400 + 37 * i;
        // The first two pixels are then overwritten with the special cases, a blank and a negative
        // value. Tests that compare ordinary pixels therefore start at index 2.
        image->pixels[0] = BLANK_VALUE;
        image->pixels[1] = -20;
        // The deciles are set by hand because this image never passes through a loader. The
        // stretches tested below take their range from the image record they are given.
        image->lower_decile = 500;
        image->upper_decile = 4000;
        app.viewer.slot_image[TEMPLATE_SLOT] = std::move(image);
    }
    // The window goes first and the JPEG options after it. Those options are globals that outlive
    // the window, so without the reset one test's choices would reach the next test in the same
    // process.
    void TearDown() override {
        real_window_test::TearDown();
        jpeg_export_reset();
    }

    // Saves whatever slot is current, so a test that wants another slot must switch to it before
    // calling this. The button is found by its label, which also decides the form of the file.
    void save_as(const std::string& name, const std::string& button) {
        gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), name.c_str());
        click(button);
    }

    // The lines of tarvelox.log that follow the start-up messages.
    std::string log() { return read_text_file(folder.path() / "tarvelox.log"); }

    // Ends in a slash, so a file name can be appended to it directly.
    std::string output;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(saving, jpeg_of_the_slot_on_show_is_written_and_logged) {
    save_as("night.jpg", "Save to JPEG");
    FILE* file = std::fopen((output + "night.jpg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    jpeg_decompress_struct reader{};
    jpeg_error_mgr errors{};
    reader.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reader);
    jpeg_stdio_src(&reader, file);
    // The header alone gives the size and the number of components, so no pixel is decoded here.
    jpeg_read_header(&reader, TRUE);
    EXPECT_EQ(reader.image_width, 16u);
    EXPECT_EQ(reader.image_height, 8u);
    // Three components are expected although the image has a single value per pixel: the file is
    // written as colour.
    EXPECT_EQ(reader.num_components, 3);
    jpeg_destroy_decompress(&reader);
    std::fclose(file);

    std::string text = log();
    EXPECT_TRUE(contains(text, "] Commencing output of image to JPEG file.\n"));
    EXPECT_TRUE(contains(text, "] Output filename, excluding path = night.jpg\n"));
    EXPECT_TRUE(contains(text, "] Completed output of image to JPEG file.\n"));
    // The save always uses T, T, T, whatever the configuration says.
    EXPECT_EQ(jpeg_channel_options[1], JPEG_CHANNEL_T);
}

// The red samples of an RGB JPEG, top row first.
std::vector<int> jpeg_reds(const std::string& path, int& width, int& height) {
    // Stays empty, with width and height untouched, when the file cannot be opened. The caller
    // starts both at 0 and asserts the size first, so it never indexes an empty result.
    std::vector<int> reds;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return reds;
    jpeg_decompress_struct reader{};
    jpeg_error_mgr errors{};
    reader.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reader);
    jpeg_stdio_src(&reader, file);
    jpeg_read_header(&reader, TRUE);
    // The output size and component count used below are only valid once decompression has
    // started.
    jpeg_start_decompress(&reader);
    width = static_cast<int>(reader.output_width);
    height = static_cast<int>(reader.output_height);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * reader.output_components);
    // Each read of one scanline advances output_scanline, which ends the loop. All rows must be
    // read before jpeg_finish_decompress, which treats missing ones as an error.
    while (reader.output_scanline < reader.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&reader, rows, 1);
        // Samples are interleaved, so the red of pixel x lies at x * output_components; with three
        // components, pixel 5 has its red at index 15.
        for (int x = 0; x < width; ++x) reds.push_back(row[static_cast<std::size_t>(x) * reader.output_components]);
    }
    jpeg_finish_decompress(&reader);
    jpeg_destroy_decompress(&reader);
    std::fclose(file);
    return reds;
}

// "Save as shown" writes what the slot on screen shows: the image it shows
// (the matched template in the aligned slot), through the stretch on screen
// at the slot's factor, whatever the configuration's JPEG choices.
TEST_F(saving, as_shown_writes_the_picture_on_screen_with_its_stretch) {
    // The matched image falls from 3000 to 3000 - 11 * 127 = 1603 while the slot's own copy rises,
    // so saving the wrong one of the two gives clearly different samples.
    auto matched = image_create(16, 8, 500);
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
    // The cases vary the stretch, the brightness factor and the slot together. The aligned slot is
    // the one where the image shown differs from the image the slot holds.
    for (const case_& c : {case_{TEMPLATE_SLOT, TRANSFORM_LINEAR, 1.0}, case_{TEMPLATE_SLOT, TRANSFORM_GAMMA, 0.5},
                           case_{ALIGNED_SLOT, TRANSFORM_AUTO, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", stretch " << c.stretch);
        app.viewer.current_slot = c.slot;
        app.display.transform_type = c.stretch;
        app.viewer.slot_brightness_factor[c.slot] = c.factor;
        // Slot and stretch both go into the name, so no case meets the file of an earlier one and
        // no question about replacing it comes up.
        const std::string name = "shown" + std::to_string(c.slot) + std::to_string(c.stretch) + ".jpg";
        save_as(name, "Save as shown");
        int width = 0, height = 0;
        const std::vector<int> reds = jpeg_reds(output + name, width, height);
        ASSERT_EQ(width, 16);
        ASSERT_EQ(height, 8);
        // The expected samples come from the same selection and transform functions the viewer
        // offers. The test thus checks that the file agrees with them, not that the stretch itself
        // is right.
        const image_record& shown = *shown_image(app.viewer, c.slot);
        transform_ptr transform = transform_init(shown, c.factor, c.stretch);
        int off = 0;
        for (int i = 2; i < 16 * 8; ++i) {  // past the blank and the negative pixel
            // JPEG is lossy, so a sample may differ by up to 4 levels. Both arrays run row by row
            // from the same corner, so index i means the same pixel in each.
            if (std::abs(reds[i] - transform_do(*transform, shown.pixels[i])) > 4) ++off;
        }
        transform_free(std::move(transform));
        EXPECT_EQ(off, 0);
    }
    // The save chose its own form without leaving a trace in the configured setting.
    EXPECT_EQ(JPEG_AS_FITS, 1);
    EXPECT_TRUE(contains(log(), "] Completed output of image to JPEG file.\n"));
}

TEST_F(saving, fits_writes_the_raw_pixels_with_blank_and_negative_as_zero) {
    save_as("night.fits", "Save to FITS");
    // Still 0 although a FITS file was just written: the button's form does not become the
    // configured one.
    EXPECT_EQ(JPEG_AS_FITS, 0);
    fitsfile* file = nullptr;
    int status = 0;
    // The diskfile variant takes the path literally, without CFITSIO's extended file name syntax.
    fits_open_diskfile(&file, (output + "night.fits").c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    std::vector<long> values(16 * 8);
    // Reading starts at element 1 because FITS counts from one. CFITSIO calls do nothing once
    // status is set, so the check after closing covers the read as well.
    fits_read_img(file, TLONG, 1, 16 * 8, nullptr, values.data(), nullptr, &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    // Ordinary pixels come back unstretched: 400 + 37 * 2 = 474 here and 5099 for the last one.
    EXPECT_EQ(values[2], 400 + 37 * 2);
    EXPECT_EQ(values[127], 400 + 37 * 127);
    EXPECT_TRUE(contains(log(), "] Completed output of image to FITS file.\n"));
}

TEST_F(saving, blink_mode_refuses_both_saves) {
    error_recorder errors;
    app.viewer.blink_active = 1;
    save_as("a.jpg", "Save to JPEG");
    save_as("a.fits", "Save to FITS");
    // Switched off before the assertions, since a failing ASSERT leaves the test at once and would
    // otherwise tear the window down while it still counts as blinking.
    app.viewer.blink_active = 0;
    ASSERT_EQ(errors.messages().size(), 2u);
    EXPECT_TRUE(contains(errors.messages()[1],
                         "] Error: Tarvelox is presently in blinking mode. Select image to be exported, and then try "
                         "again.\n"));
    // The refusal comes before the first log line of a save, unlike an empty slot, which is
    // noticed only after that line.
    EXPECT_FALSE(contains(log(), "Commencing"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
}

TEST_F(saving, an_empty_slot_ends_after_the_commencing_line_and_says_so) {
    error_recorder errors;
    // The fixture fills only the template slot, so switching to the result slot leaves nothing to
    // save.
    click("(R)esult");
    save_as("a.jpg", "Save to JPEG");
    std::string text = log();
    EXPECT_TRUE(contains(text, "Commencing output of image to JPEG file."));
    EXPECT_FALSE(contains(text, "Output filename"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_TRUE(contains(errors.messages()[0], "There is no image on show to save: the slot is empty."));
}

// Looks for an open window other than the main one. It gives null when no question is up, which
// the tests use both to find a dialog and to prove that none appeared.
GtkWindow* question_dialog(tarvelox_app& app) { return question_dialog_except(app.window.main_window); }

// Exactly one button may carry the label, so a press can never hit the wrong one. Pending events
// are run before returning, so the answer has taken effect when the caller looks at the file. A
// failed ASSERT here leaves only this helper, not the calling test.
void click_in(GtkWindow* window, const std::string& text) {
    std::vector<GtkWidget*> found;
    collect_buttons(GTK_WIDGET(window), text, found);
    ASSERT_EQ(found.size(), 1u) << text;
    gtk_button_clicked(GTK_BUTTON(found[0]));
    run_pending_events();
}

// A save over an existing file asks first; only OK replaces it, and the
// status line says which way it went.
TEST_F(saving, a_save_over_an_existing_file_asks_first) {
    // Each form goes through both answers in turn. Cancel must come first, because OK destroys the
    // old content that the Cancel checks compare with.
    for (const auto& [button, name] : {std::pair{"Save to JPEG", "old.jpg"}, std::pair{"Save to FITS", "old.fits"}}) {
        SCOPED_TRACE(button);
        write_text_file(output + name, "kept");
        save_as(name, button);
        GtkWindow* question = question_dialog(app);
        ASSERT_NE(question, nullptr);
        // The old content must survive while the question is still open, not just after it is
        // answered.
        EXPECT_EQ(read_text_file(output + name), "kept");
        click_in(question, "Cancel");
        EXPECT_EQ(read_text_file(output + name), "kept");
        EXPECT_EQ(status_line_text(app.window), "Not saved: " + output + name + " exists and was kept.");

        save_as(name, button);
        question = question_dialog(app);
        ASSERT_NE(question, nullptr);
        click_in(question, "OK");
        EXPECT_NE(read_text_file(output + name), "kept");
        EXPECT_EQ(question_dialog(app), nullptr);
        EXPECT_EQ(status_line_text(app.window).rfind("Saved the template as ", 0), 0u) << status_line_text(app.window);
    }
}

// With the output folder the observations' own, a save never replaces an
// observation the night knows, whatever the name used.
TEST_F(saving, an_observation_is_never_replaced) {
    write_text_file(folder.path() / "t.fits", "observation");
    // Naming the file as the template is what makes it an observation of the night; its content is
    // never loaded and need not be valid FITS.
    set_slot_filename(app.viewer, TEMPLATE_SLOT, "t.fits");
    set_jpeg_path(folder.slash().c_str());
    error_recorder errors;
    // The second name reaches the same file by way of the out folder that SetUp made, so comparing
    // the typed text with the list of observations would not be enough to recognise it.
    for (const char* name : {"t.fits", "out/../t.fits"}) {
        save_as(name, "Save to FITS");
        EXPECT_EQ(question_dialog(app), nullptr);
        EXPECT_EQ(read_text_file(folder.path() / "t.fits"), "observation");
    }
    ASSERT_EQ(errors.messages().size(), 2u);
    EXPECT_TRUE(contains(errors.messages()[0], "is an observation of this night: it is not replaced."));
}

// A link in the output folder that leads out of it is never written
// through: the file it leads to stays, and so does the link.
TEST_F(saving, a_link_out_of_the_output_folder_is_refused) {
    // The target lies beside the output folder, not in it, while the link's own name is an
    // ordinary one inside it. Only following the link shows where a write would land.
    std::filesystem::create_directory(folder.path() / "elsewhere");
    const std::filesystem::path victim = folder.path() / "elsewhere" / "victim.txt";
    write_text_file(victim, "victim");
    std::filesystem::create_symlink(victim, output + "link.fits");
    error_recorder errors;
    save_as("link.fits", "Save to FITS");
    EXPECT_EQ(question_dialog(app), nullptr);
    EXPECT_EQ(read_text_file(victim), "victim");
    // Checked apart from the target, because replacing the link with a regular file would also
    // leave the victim unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(output + "link.fits"));
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_TRUE(contains(errors.messages()[0], "is not written: it leads outside")) << errors.messages()[0];
    EXPECT_TRUE(contains(status_line_text(app.window), "Not saved: " + output + "link.fits it leads outside"))
        << status_line_text(app.window);
}

// An image under FITS_PATH that no list holds is replaced only after a
// question that says what it is.
TEST_F(saving, an_unlisted_image_under_fits_path_is_asked_about_as_an_image) {
    set_jpeg_path(folder.slash().c_str());
    // The content starts as a FITS header does but is no complete file. That is enough here, since
    // the test only needs to tell old content from new.
    write_text_file(folder.path() / "older.fits", "SIMPLE  =                    T");
    save_as("older.fits", "Save to FITS");
    GtkWindow* question = question_dialog(app);
    ASSERT_NE(question, nullptr);
    // The wording matters as much as the question: the user is told that an image, not just any
    // file, is about to be replaced.
    EXPECT_TRUE(contains(dialog_text_of(question), "is an image under FITS_PATH")) << dialog_text_of(question);
    click_in(question, "Cancel");
    EXPECT_EQ(read_text_file(folder.path() / "older.fits"), "SIMPLE  =                    T");
    save_as("older.fits", "Save to FITS");
    question = question_dialog(app);
    ASSERT_NE(question, nullptr);
    click_in(question, "OK");
    EXPECT_NE(read_text_file(folder.path() / "older.fits"), "SIMPLE  =                    T");
}

TEST_F(saving, a_failed_write_is_reported_and_never_logged_as_completed) {
    error_recorder errors;
    save_as("", "Save to FITS");  // the path is the output folder itself
    // Missing folders are not created on the way, so opening the output fails.
    save_as("no/such/folder.jpg", "Save to JPEG");
    EXPECT_EQ(errors.messages().size(), 2u);
    EXPECT_FALSE(contains(log(), "Completed"));
}

// A search with nothing to work on is answered in the status line alone; the recorder would hold a
// message if an error had been raised too.
TEST_F(saving, batch_without_a_batch_list_says_what_it_needs_and_opens_no_dialog) {
    error_recorder errors;
    click("Batch");
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(status_line_text(app.window),
              "No batch to search: add a folder under Subjects and one under Templates.");
}

TEST_F(saving, this_image_without_a_pair_says_what_it_needs_and_opens_no_dialog) {
    error_recorder errors;
    click("This image");
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(status_line_text(app.window), "No pair to search: load a subject and its template first.");
}

}  // namespace

namespace {

// Pixel (60, 45) is the middle of this frame, which leaves room for a whole suspect circle of
// radius 10 around it.
constexpr int WIDTH = 120;
constexpr int HEIGHT = 90;

// The pair loaded from FITS files with the cards of real observations, the
// aligned template and the difference as an alignment leaves them.
class saving_pair : public real_window_test {
protected:
    // The template and subject are loaded through the real loader, so their slots know their file
    // names. The alignment's results are then filled in by hand, which gives the header and status
    // texts exact numbers to be compared with.
    void SetUp() override {
        std::filesystem::create_directory(folder.path() / "out");
        output = folder.slash() + "out/";
        start_window(folder.slash(), output);
        // Date, exposure and right ascension differ between the two files, so a saved header shows
        // which of them it was copied from. OBJECT is the same in both and cannot tell them apart.
        write_observation("templates/t.fits", "2026-11-01T20:00:00", 60.0, 339.1);
        write_observation("subjects/s.fits", "2026-12-20T21:14:05.250", 120.0, 339.2669);
        for (const auto& [slot, name] : {std::pair{TEMPLATE_SLOT, "templates/t.fits"},
                                         std::pair{SUBJECT_SLOT, "subjects/s.fits"}}) {
            // load_slot receives only the slot number, so the file name has to be set before it is
            // called.
            set_slot_filename(app.viewer, slot, name);
            load_slot(app, slot, load_reporting::dialogs);
        }
        run_pending_events();
        viewer_state& viewer = app.viewer;
        viewer.slot_image[ALIGNED_SLOT] = std::make_unique<image_record>(*viewer.slot_image[TEMPLATE_SLOT]);
        viewer.slot_image[RESULT_SLOT] = std::make_unique<image_record>(*viewer.slot_image[SUBJECT_SLOT]);
        viewer.result_is_difference = true;
        // The angle is in radians: 0.0174533 is the 1.0000 deg that the HISTORY text is expected
        // to print. The two offsets appear there as 3.250 and -1.500 px.
        viewer.aligned_orientation = orientation{3.25, -1.5, 0.0174533, false};
        // Gain 1.25, offset -40 and 12 stars are expected back in the HISTORY as "1.25000 x
        // template -40.00 ADU, 12 stars".
        viewer.aligned_fit.gain = 1.25;
        viewer.aligned_fit.offset = -40.0;
        viewer.aligned_fit.stars_used = 12;
        viewer.aligned_fit.valid = true;
    }
    void TearDown() override {
        real_window_test::TearDown();
        jpeg_export_reset();
    }

    void write_observation(const std::string& name, const std::string& date, double exposure, double ra) {
        std::filesystem::create_directories((folder.path() / name).parent_path());
        fits_fixture fixture;
        fixture.width = WIDTH;
        fixture.height = HEIGHT;
        // FITS has no unsigned 16-bit type of its own; CFITSIO stores such pixels as signed ones
        // with BZERO 32768.
        fixture.bitpix = USHORT_IMG;
        // A smooth grey slope from 1000 to 1000 + 3 * 119 + 7 * 89 = 1980, without any star.
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) fixture.values.push_back(1000 + 3 * x + 7 * y);
        fixture.text_keys = {{"OBJECT", "NGC 7331"}, {"DATE-OBS", date}, {"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}};
        fixture.number_keys = {{"EXPTIME", exposure}, {"CRPIX1", 60.5}, {"CRVAL1", ra}, {"CRVAL2", 34.416},
                               {"CD1_1", -0.0002},    {"CD2_2", 0.0002}};
        write_fits_fixture((folder.path() / name).string(), fixture);
    }

    // Selects the slot directly in the viewer state instead of pressing its button, then saves as
    // a user would.
    void save(int slot, const std::string& name, const std::string& button) {
        app.viewer.current_slot = slot;
        gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), name.c_str());
        click(button);
    }
    std::string status() const { return status_line_text(app.window); }

    std::string output;
};

// Pads the keyword to the eight columns a FITS card gives it, so "DATE" does not match "DATE-OBS";
// a keyword must have at most eight characters. The first match wins, and a missing card gives an
// empty text. The rest of the card is returned as it stands, with quotes, padding and any remark.
std::string key_text(const std::vector<std::string>& cards, const std::string& keyword) {
    for (const std::string& card : cards) {
        if (card.rfind(keyword + std::string(8 - keyword.size(), ' ') + "=", 0) == 0) return card.substr(10);
    }
    return "";
}

// Joins the HISTORY cards with a newline after each, so an expected text of several lines also
// proves that its cards follow one another directly.
std::string history_text(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& card : cards) {
        if (card.rfind("HISTORY ", 0) == 0) text += card.substr(8) + "\n";
    }
    return text;
}

// Lets CFITSIO parse the value, so the way the card is written does not matter. Any failure gives
// -1, a value none of the expected keys has.
double key_number(const std::string& path, const char* keyword) {
    fitsfile* file = nullptr;
    int status = 0;
    double value = -1.0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    fits_read_key(file, TDOUBLE, keyword, &value, nullptr, &status);
    fits_close_file(file, &status);
    return status == 0 ? value : -1.0;
}

// What one slot's saved file must contain. The date keeps its FITS quotes, since it is compared
// with the raw text of the card.
struct header_case {
    int slot;
    const char* date_obs;  // the header's source: the template's, else the subject's
    double exposure;
    double ra;
    std::vector<const char*> history;  // parts of the HISTORY text
};

// Each slot saved as FITS keeps the header of the file its pixels are in
// the frame of, and says what it is, from which files and how it was made.
TEST_F(saving_pair, fits_saves_keep_their_source_header_and_say_what_they_are) {
    const char* orientation_text =
        "Offset (subject to template): x 3.250 px, y -1.500 px\nRotation: 1.0000 deg, not mirrored\n";
    // The aligned template's values come from the template file but lie on the subject's pixels,
    // so it is the subject's date, exposure and position that are expected for it.
    const header_case cases[] = {
        {TEMPLATE_SLOT, "'2026-11-01T20:00:00'", 60.0, 339.1, {"Tarvelox template", "Template: templates/t.fits"}},
        {SUBJECT_SLOT, "'2026-12-20T21:14:05.250'", 120.0, 339.2669, {"Tarvelox subject", "Subject: subjects/s.fits"}},
        {ALIGNED_SLOT,
         "'2026-12-20T21:14:05.250'",
         120.0,
         339.2669,
         {"Tarvelox aligned template", "Template: templates/t.fits", "Subject: subjects/s.fits", orientation_text,
          "Brightness match: subject = 1.25000 x template -40.00 ADU, 12 stars\nThe brightness match is not applied"}},
        {RESULT_SLOT,
         "'2026-12-20T21:14:05.250'",
         120.0,
         339.2669,
         {"Tarvelox difference: subject - (gain x template + offset) + 32768\nDifference zero: 32768 is no change",
          "Template: templates/t.fits", orientation_text,
          "Brightness match: subject = 1.25000 x template -40.00 ADU, 12 stars\nHeader: the cards of subjects/s.fits"}},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        // The name has no extension; the path read back below ends in .fits because the save adds
        // it.
        const std::string name = "slot" + std::to_string(c.slot);
        save(c.slot, name, "Save to FITS");
        const std::string path = output + name + ".fits";
        const fits_readback saved = readback_fits(path);
        ASSERT_TRUE(saved.ok);
        EXPECT_EQ(saved.width, WIDTH);
        EXPECT_EQ(key_text(saved.cards, "OBJECT").substr(0, 10), "'NGC 7331'");
        // Only the beginning is compared, because the card may go on with padding and a remark
        // after the closing quote.
        EXPECT_EQ(key_text(saved.cards, "DATE-OBS").substr(0, std::string(c.date_obs).size()), c.date_obs);
        EXPECT_EQ(key_number(path, "EXPTIME"), c.exposure);
        EXPECT_EQ(key_number(path, "CRVAL1"), c.ra);
        EXPECT_EQ(key_number(path, "BZERO"), 32768.0);
        const std::string history = history_text(saved.cards);
        EXPECT_NE(history.find("File generated by TARVELOX Version 0.6.0"), std::string::npos) << history;
        for (const char* part : c.history) EXPECT_NE(history.find(part), std::string::npos) << part << "\n" << history;
        // The time of writing differs from run to run, so the test asks only that there is one.
        EXPECT_FALSE(key_text(saved.cards, "DATE").empty());
    }
}

TEST_F(saving_pair, a_source_that_is_gone_costs_its_header_and_the_status_line_says_so) {
    // The pixels are already in memory, so the save still succeeds; only the header, which is read
    // from the source when saving, is lost. The HISTORY can still name the subject because that
    // name is kept in the viewer.
    std::filesystem::remove(folder.path() / "subjects/s.fits");
    save(SUBJECT_SLOT, "s", "Save to FITS");
    const fits_readback saved = readback_fits(output + "s.fits");
    ASSERT_TRUE(saved.ok);
    EXPECT_TRUE(key_text(saved.cards, "OBJECT").empty());
    EXPECT_NE(history_text(saved.cards).find("Subject: subjects/s.fits"), std::string::npos);
    EXPECT_EQ(status().rfind("Saved the subject as FITS: " + output + "s.fits (without its source's header: ", 0), 0u)
        << status();
}

// The status line says after each save what was written where, or why
// nothing was; a name without an extension gets the one of its form.
TEST_F(saving_pair, the_status_line_says_what_was_saved_where_or_why_not) {
    save(ALIGNED_SLOT, "night", "Save to FITS");
    EXPECT_EQ(status(), "Saved the aligned template as FITS: " + output + "night.fits");
    // The same bare name is used twice without a question, since the two forms end up as
    // night.fits and night.jpg.
    save(ALIGNED_SLOT, "night", "Save to JPEG");
    EXPECT_EQ(status(), "Saved the aligned template as JPEG: " + output + "night.jpg");
    save(RESULT_SLOT, "night-shown", "Save as shown");
    EXPECT_EQ(status(), "Saved the difference as shown, as JPEG: " + output + "night-shown.jpg");
    EXPECT_TRUE(readback_fits(output + "night.fits").ok);
    EXPECT_TRUE(readback_jpeg(output + "night.jpg").ok);

    // Created after the successful saves, so the count at the end covers just the four attempts
    // below: a missing folder, blinking, an empty slot and an observation.
    error_recorder errors;
    save(SUBJECT_SLOT, "no/such/folder", "Save to JPEG");
    EXPECT_EQ(status().rfind("Saving the subject as JPEG failed: jpeg_make: can't open output file " + output +
                                 "no/such/folder.jpg",
                             0),
              0u)
        << status();

    app.viewer.blink_active = 1;
    save(SUBJECT_SLOT, "blinking", "Save to FITS");
    app.viewer.blink_active = 0;
    EXPECT_EQ(status(), "Not saved: blinking is on; show the image to save, then save again.");

    app.viewer.slot_image[RESULT_SLOT].reset();
    save(RESULT_SLOT, "empty", "Save to FITS");
    EXPECT_EQ(status(), "Not saved: the difference slot is empty.");

    // With the output folder moved to the parent of subjects, the bare name "subjects/s" gets its
    // .fits and so lands on the loaded subject.
    set_jpeg_path(folder.slash().c_str());
    save(SUBJECT_SLOT, "subjects/s", "Save to FITS");
    EXPECT_EQ(status(), "Not saved: " + folder.slash() + "subjects/s.fits is an observation of this night; choose "
                        "another name.");
    EXPECT_EQ(errors.messages().size(), 4u) << "each failure and refusal keeps its dialog";
}

// The green of a mark in a decoded JPEG: chroma subsampling dilutes it.
bool is_green(const jpeg_readback& file, int x, int y) {
    // Measures how far green rises above the stronger of red and blue. A grey pixel gives 0
    // whatever its brightness, while samples of 100, 180 and 110 give 70 and count as green.
    return file.sample(x, y, 1) - std::max(file.sample(x, y, 0), file.sample(x, y, 2)) > 60;
}

// Searches a square of 2 * half + 1 pixels a side, cut off at the image's edges: half 1 looks at 3
// by 3 pixels, half 5 at 11 by 11.
bool green_within(const jpeg_readback& file, int x, int y, int half) {
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i)
            if (i >= 0 && j >= 0 && i < file.width && j < file.height && is_green(file, i, j)) return true;
    return false;
}

int green_count(const jpeg_readback& file) {
    int count = 0;
    for (int y = 0; y < file.height; ++y)
        for (int x = 0; x < file.width; ++x) count += is_green(file, x, y);
    return count;
}

// "Save as shown" draws the suspect marks as the slot shows them: on the
// subject, the aligned template and the difference at the subject's pixel,
// on the template where the orientation carries it, and not on a template
// that is not aligned yet.
TEST_F(saving_pair, as_shown_draws_the_suspect_marks_as_on_screen) {
    suspect_mark mark;
    mark.subject = "subjects/s.fits";
    mark.x = 60;
    mark.y = 45;
    suspect_mark elsewhere = mark;
    elsewhere.subject = "subjects/other.fits";
    elsewhere.x = 20;
    app.viewer.suspects = {mark, elsewhere};
    // The mark is stored as whole pixel (60, 45), whose centre is (60.5, 45.5); that centre is
    // what the orientation carries over to the template.
    const pixel_point on_template = template_point_of(*app.viewer.aligned_orientation, {60.5, 45.5});
    const int r = 10;  // the circle's radius at 1:1
    struct mark_case {
        int slot;
        double x;  // the mark's centre on the slot
        double y;
    };
    for (const mark_case& c : {mark_case{SUBJECT_SLOT, 60.5, 45.5}, mark_case{ALIGNED_SLOT, 60.5, 45.5},
                               mark_case{RESULT_SLOT, 60.5, 45.5}, mark_case{TEMPLATE_SLOT, on_template.x, on_template.y}}) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        const std::string name = "marked" + std::to_string(c.slot) + ".jpg";
        save(c.slot, name, "Save as shown");
        const jpeg_readback file = readback_jpeg(output + name);
        ASSERT_TRUE(file.ok);
        const int cx = static_cast<int>(c.x), cy = static_cast<int>(c.y);
        // The rim is looked for right, left and below the centre, at (70, 45), (50, 45) and (60,
        // 55) for the subject. One pixel of slack takes up the rounding of the centre and the blur
        // of the compression.
        EXPECT_TRUE(green_within(file, cx + r, cy, 1));
        EXPECT_TRUE(green_within(file, cx - r, cy, 1));
        EXPECT_TRUE(green_within(file, cx, cy + r, 1));
        // The middle must stay free of green: the mark is an outline, so the object it points at
        // remains visible.
        EXPECT_FALSE(green_within(file, cx, cy, r / 2));
        EXPECT_FALSE(green_within(file, 20, 45, r / 2)) << "another subject's mark";
    }

    // Without an orientation nothing says where a subject's pixel lies on the template, so no mark
    // can be placed there.
    app.viewer.aligned_orientation.reset();
    save(TEMPLATE_SLOT, "unaligned.jpg", "Save as shown");
    const jpeg_readback unaligned = readback_jpeg(output + "unaligned.jpg");
    ASSERT_TRUE(unaligned.ok);
    EXPECT_EQ(green_count(unaligned), 0);
    save(SUBJECT_SLOT, "plain-subject.jpg", "Save to JPEG");
    EXPECT_EQ(green_count(readback_jpeg(output + "plain-subject.jpg")), 0) << "Save to JPEG draws no marks";
}

// The configuration asks for FITS illustrations (FFF). A save writes in its
// own form but leaves the window's settings as configured, before the next
// alignment and after it re-reads the configuration: the alignment and the
// saves after it see what tarvelox.config says.
struct save_case {
    const char* button;
    const char* file;  // what it writes into out/
};

class saving_then_aligning : public real_window_test, public testing::WithParamInterface<save_case> {
protected:
    // Starts the program by hand instead of through start_window, because the configuration text
    // has to be altered before start-up reads it. A failed ASSERT in here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(display_opened()) << "no X display";
        std::filesystem::create_directory(folder.path() / "out");
        std::string text = canonical_config_text(folder.slash(), folder.slash() + "out/");
        const std::string grey = "## JPEG ILLUSTRATION OPTIONS\nTTT\n";
        // Makes sure the section to be replaced is there; otherwise the replacement would have no
        // valid position and the test would lose its premise.
        ASSERT_NE(text.find(grey), std::string::npos);
        text.replace(text.find(grey), grey.size(), "## JPEG ILLUSTRATION OPTIONS\nFFF\n");
        write_text_file(folder.path() / "tarvelox.config", text);
        config_reset();
        // start_up gets no path, so the working folder must already be the one that holds the
        // altered tarvelox.config.
        here = std::make_unique<working_folder>(folder.path());
        start_up(app);
        // Unlike the plain slopes of the other fixtures, this pair has stars, 60 in a 200 by 200
        // field, and a shift of 4.5 pixels in x, so a real alignment can be run on it.
        star_field_params params;
        params.width = params.height = 200;
        params.star_count = 60;
        star_field_subject_params subject;
        subject.x_offset = 4.5;
        ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "t.fits").string(),
                                        (folder.path() / "s.fits").string()),
                  0);
        for (const auto& [slot, name] : {std::pair{TEMPLATE_SLOT, "t.fits"}, std::pair{SUBJECT_SLOT, "s.fits"}}) {
            set_slot_filename(app.viewer, slot, name);
            load_slot(app, slot, load_reporting::dialogs);
        }
        // Loading has to be finished before the template is put on show for the save.
        viewer_settle(app);
        click("(T)emplate");
    }
    void TearDown() override {
        real_window_test::TearDown();
        jpeg_export_reset();
    }
};

TEST_P(saving_then_aligning, leaves_the_settings_as_configured) {
    const tarvelox_settings configured = configured_settings();
    // Confirms that FFF really turned the setting on; with the default in force, a save that
    // changed it to the default would go unnoticed.
    ASSERT_EQ(configured.jpeg_as_fits, 1);
    ASSERT_EQ(current_settings, configured);
    gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), "saved");
    click(GetParam().button);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "out" / GetParam().file));
    EXPECT_TRUE(current_settings == configured) << "after the save";
    click("(A)ligned T.");
    // An alignment must really have produced an image, or the comparison after it would say
    // nothing about the configuration being read again.
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr) << status_line_text(app.window);
    EXPECT_TRUE(current_settings == configured) << "after the alignment";
}

// Two of the cases write saved.jpg, but every case gets a fresh fixture and so never meets the
// other's file.
INSTANTIATE_TEST_SUITE_P(gui, saving_then_aligning,
                         testing::Values(save_case{"Save to JPEG", "saved.jpg"}, save_case{"Save to FITS", "saved.fits"},
                                         save_case{"Save as shown", "saved.jpg"}));

}  // namespace
