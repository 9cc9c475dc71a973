// SPDX-License-Identifier: GPL-3.0-or-later
// "Summary..." in the real window: the file dialog, the file it writes, and
// the files it cannot write.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/batch_gui.h"
#include "core/config.h"
#include "gui/main_window.h"
#include "support/fits_fixture.h"
#include "support/summary_csv.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_fixture.h"

namespace {

// Each test presses the real button, finds the file dialog among the visible toplevels, gives it a
// name and presses OK, then checks which windows remain, which messages were recorded and what the
// disk holds. One temporary folder serves as both folder arguments of the window, so relative
// names in the lists and names chosen in the dialog meet in the same place. Opening and finding
// the dialog are separate steps, so a test can inspect the dialog before answering it, and a
// joined helper serves tests that need just the outcome. A parameterized subclass reuses the
// fixture for names that cannot be opened.
class summary_dialog : public real_window_test {
protected:
    void SetUp() override {
        errors = std::make_unique<error_recorder>();
        start_window(folder.slash(), folder.slash());
    }
    // Reverse order of SetUp: the window goes first, so the recorder is in place for as long as
    // the window lives.
    void TearDown() override {
        real_window_test::TearDown();
        errors.reset();
    }

    // The name may carry a subfolder, which is created first; for a bare name the parent is the
    // test folder itself and nothing is created.
    void write_image(const std::string& name, const std::string& object) {
        std::filesystem::create_directories((folder.path() / name).parent_path());
        fits_fixture fixture;
        fixture.width = 8;
        fixture.height = 8;
        // One value per pixel: 8 x 8 = 64, so this count must change with the width and height
        // above.
        fixture.values.assign(64, 1200);
        fixture.text_keys.push_back({"OBJECT", object});
        write_fits_fixture((folder.path() / name).string(), fixture);
    }

    // The file selection dialog that "Summary..." opened, or null.
    GtkFileSelection* summary_selection() {
        for (GtkWindow* window : visible_toplevels_except(app.window.main_window)) {
            // Type and title must both match. After a change of title this returns null, which
            // tests that open the dialog catch with ASSERT_NE.
            if (GTK_IS_FILE_SELECTION(window) && std::string(gtk_window_get_title(window)) == "File selection") {
                return GTK_FILE_SELECTION(window);
            }
        }
        return nullptr;
    }

    // Presses the one button with this text. A failed ASSERT leaves this helper but not the
    // calling test, whose later checks still run.
    void click_in_question(GtkWindow* question, const std::string& text) {
        std::vector<GtkWidget*> found;
        collect_buttons(GTK_WIDGET(question), text, found);
        ASSERT_EQ(found.size(), 1u) << text;
        gtk_button_clicked(GTK_BUTTON(found[0]));
        run_pending_events();
    }

    // Chooses name (under the test folder) in the summary's file dialog.
    void choose_summary_file(const std::string& name) {
        click_summary();
        GtkFileSelection* dialog = summary_selection();
        ASSERT_NE(dialog, nullptr);
        gtk_file_selection_set_filename(dialog, (folder.path() / name).c_str());
        gtk_button_clicked(GTK_BUTTON(dialog->ok_button));
        run_pending_events();
    }

    // Runs no pending events, so callers that look for the dialog straight afterwards rely on the
    // click itself having shown it.
    void click_summary() {
        std::vector<GtkWidget*> found;
        collect_buttons(app.window.main_window, "Summary...", found);
        ASSERT_EQ(found.size(), 1u);
        gtk_button_clicked(GTK_BUTTON(found[0]));
    }

    std::unique_ptr<error_recorder> errors;
};

TEST_F(summary_dialog, writes_both_lists_to_the_chosen_file_and_closes) {
    // The comma in the file name tests the CSV quoting. "NGC 1" here and "ngc1" below are both
    // reported as NGC1, which is what pairs the two images.
    write_image("new/sn,1.fit", "NGC 1");
    write_image("old/t.fit", "ngc1");
    gui_batch_add_subject_source(app.window, "new");
    gui_batch_add_template_source(app.window, "old");
    write_text_file(folder.path() / "summary.csv", "an older summary\n");

    click_summary();
    GtkFileSelection* dialog = summary_selection();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(dialog->selection_entry))), "");  // preset empty
    const std::string name = (folder.path() / "summary.csv").string();
    gtk_file_selection_set_filename(dialog, name.c_str());
    gtk_button_clicked(GTK_BUTTON(dialog->ok_button));
    run_pending_events();

    // The older file is replaced only after a question.
    GtkWindow* question = question_dialog_except(app.window.main_window);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(dialog_text_of(question), "QUERY: The file " + name + " exists. Replace it?");
    // The question is still open here, so the old text shows that nothing is written before the
    // answer.
    EXPECT_EQ(read_text_file(name), "an older summary\n");
    click_in_question(question, "OK");

    EXPECT_EQ(summary_selection(), nullptr);
    EXPECT_EQ(question_dialog_except(app.window.main_window), nullptr);
    EXPECT_TRUE(errors->messages().empty());
    const std::vector<std::string> lines = summary_file_lines(name);
    ASSERT_EQ(lines.size(), 13u);  // the old file is replaced
    EXPECT_EQ(summary_csv_fields(lines[7]), (std::vector<std::string>{"1", "new/sn,1.fit", "NGC1", "1", "old/t.fit"}));
    EXPECT_EQ(summary_csv_fields(lines[12]), (std::vector<std::string>{"1", "old/t.fit", "NGC1", "1", "new/sn,1.fit"}));
}

// A name without a leading slash is taken under the test folder. A "%s" in the error stands for
// the full chosen path, which is known only at run time.
struct unwritable_case {
    const char* name;  // the chosen full name
    const char* error;
};

class summary_unwritable : public summary_dialog, public testing::WithParamInterface<unwritable_case> {};

TEST_P(summary_unwritable, reports_the_failure_and_closes_the_dialog) {
    click_summary();
    GtkFileSelection* dialog = summary_selection();
    ASSERT_NE(dialog, nullptr);
    std::string name = GetParam().name;
    if (!name.starts_with("/")) name = (folder.path() / name).string();
    gtk_file_selection_set_filename(dialog, name.c_str());
    gtk_button_clicked(GTK_BUTTON(dialog->ok_button));
    run_pending_events();
    EXPECT_EQ(summary_selection(), nullptr);
    std::string expected = GetParam().error;
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, name);
    // Comparing the whole list also proves that there was exactly one message, with nothing before
    // or after it.
    EXPECT_EQ(errors->messages(), std::vector<std::string>{expected});
}

// On Linux /dev/full can be opened for writing but fails each write for lack of space, so the
// message about the file type shows that the type was checked rather than a write attempted.
INSTANTIATE_TEST_SUITE_P(
    names, summary_unwritable,
    testing::Values(
        // The dialog itself names no file in a folder that does not exist.
        unwritable_case{"missing/summary.csv", "ERROR: gui_batch_summary_do could not open summary output file.\n"
                                               "  (no file or folder of that name)\n"},
        // A device is no file to replace: refused before anything is written.
        unwritable_case{"/dev/full", "ERROR: gui_batch_summary_do could not open summary output file.\n"
                                     "  (file %s: it is not a regular file (a FIFO, device or socket))\n"}));

// The summary never replaces an observation the lists hold, nor a file a
// link leads to outside the folder chosen: refused with the reason, no
// question, the file as it was.
TEST_F(summary_dialog, refuses_a_listed_observation_and_a_link_out_of_its_folder) {
    write_image("new/sn.fit", "NGC 1");
    gui_batch_add_subject_source(app.window, "new");
    std::filesystem::create_directories(folder.path() / "out");
    std::filesystem::create_directories(folder.path() / "elsewhere");
    write_text_file(folder.path() / "elsewhere/victim.txt", "victim");
    // The link lies in out/ but its target in elsewhere/, so writing through it would change a
    // file in another folder.
    std::filesystem::create_symlink(folder.path() / "elsewhere/victim.txt", folder.path() / "out/link.csv");
    const std::string subject_before = read_text_file(folder.path() / "new/sn.fit");
    // The kept file is the one whose content must survive: for the link that is its target, not
    // the chosen name.
    struct refusal {
        const char* chosen;
        const char* reason;
        const char* kept;
    };
    for (const refusal& c : {refusal{"new/sn.fit", "it is an observation of this night", "new/sn.fit"},
                             refusal{"out/link.csv", "it leads outside", "elsewhere/victim.txt"}}) {
        SCOPED_TRACE(c.chosen);
        const std::string kept_before = read_text_file(folder.path() / c.kept);
        // The recorder accumulates, so without this the second round would find two messages where
        // one is expected.
        errors->clear();
        choose_summary_file(c.chosen);
        EXPECT_EQ(question_dialog_except(app.window.main_window), nullptr);
        EXPECT_EQ(summary_selection(), nullptr);
        ASSERT_EQ(errors->messages().size(), 1u);
        EXPECT_NE(errors->messages()[0].find(std::string("(file ") + (folder.path() / c.chosen).string() + ": " +
                                             c.reason),
                  std::string::npos)
            << errors->messages()[0];
        EXPECT_EQ(read_text_file(folder.path() / c.kept), kept_before);
    }
    EXPECT_EQ(read_text_file(folder.path() / "new/sn.fit"), subject_before);
}

// Cancel keeps the file; an image under FITS_PATH that no list holds is
// named as one in the question.
TEST_F(summary_dialog, cancel_keeps_an_existing_file_and_an_image_is_named_in_the_question) {
    // No source is added in this test, so the lists stay empty and the image is not refused as a
    // listed observation but asked about.
    write_image("loose.fits", "NGC 9");
    write_text_file(folder.path() / "notes.csv", "notes\n");
    // The two texts exclude each other: after " exists" comes a full stop for the plain file and "
    // and" for the image.
    for (const auto& [chosen, asks] : {std::pair{"notes.csv", " exists. Replace it?"},
                                       std::pair{"loose.fits", " exists and it is an image under FITS_PATH"}}) {
        SCOPED_TRACE(chosen);
        const std::string before = read_text_file(folder.path() / chosen);
        choose_summary_file(chosen);
        GtkWindow* question = question_dialog_except(app.window.main_window);
        ASSERT_NE(question, nullptr);
        EXPECT_NE(dialog_text_of(question).find(asks), std::string::npos) << dialog_text_of(question);
        click_in_question(question, "Cancel");
        // Cancel in the question closes the file dialog as well, rather than returning to it.
        EXPECT_EQ(summary_selection(), nullptr);
        EXPECT_EQ(read_text_file(folder.path() / chosen), before);
    }
    EXPECT_TRUE(errors->messages().empty());
}

TEST_F(summary_dialog, does_nothing_while_the_viewer_is_busy) {
    app.viewer.viewer_busy = 1;
    click_summary();
    // Reset before the check, so the window is not torn down while still marked busy.
    app.viewer.viewer_busy = 0;
    EXPECT_EQ(summary_selection(), nullptr);
}

}  // namespace
