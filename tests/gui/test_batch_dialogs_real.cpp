// SPDX-License-Identifier: GPL-3.0-or-later
// Acceptance over real observations: a folder of templates and a folder of
// subjects added through the dialogs, a file opened by name, and a summary
// that reads back as comma-separated text matching the lists.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_state.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "support/real_observations.h"
#include "support/summary_csv.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_search.h"

namespace {

// Gives "" both when no folder is known and when it lacks m13-orion-seq, so the test skips instead
// of failing halfway. The trailing slash is needed because callers append folder names directly.
std::string real_data_folder() {
    const std::filesystem::path folder = real_observations_folder();
    if (folder.empty() || !std::filesystem::is_directory(folder / "m13-orion-seq")) return "";
    return folder.string() + "/";
}

// The index tells apart buttons that share a label: for "Add folder...", 0 fills the templates and
// 1 the subjects. Pending events are run afterwards so that a dialog the click opens is visible by
// the time choose looks for it.
void click(const tarvelox_app& app, const std::string& text, std::size_t index = 0) {
    std::vector<GtkWidget*> found;
    collect_buttons(app.window.main_window, text, found);
    ASSERT_GT(found.size(), index) << text;
    gtk_button_clicked(GTK_BUTTON(found[index]));
    run_pending_events();
}

// Chooses name in the one open file selection dialog and clicks its OK.
void choose(const tarvelox_app& app, const std::string& name) {
    // Exactly one other window may be visible here; the check also guards the windows[0] below.
    std::vector<GtkWindow*> windows = visible_toplevels_except(app.window.main_window);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(GTK_IS_FILE_SELECTION(windows[0]));
    gtk_file_selection_set_filename(GTK_FILE_SELECTION(windows[0]), name.c_str());
    gtk_button_clicked(GTK_BUTTON(GTK_FILE_SELECTION(windows[0])->ok_button));
    run_pending_events();
    EXPECT_TRUE(visible_toplevels_except(app.window.main_window).empty());
}

// The summary's entry lines of one list checked against the list.
void expect_lines_match(const std::vector<std::string>& lines, std::size_t first, const batch_list& list,
                        const batch_list& other) {
    // The walk is bounded by list.count, so the chain must hold at least that many entries, in the
    // order of the summary's lines.
    const filelist_entry* entry = list.head;
    for (int i = 0; i < list.count; ++i, entry = entry->next) {
        ASSERT_LT(first + i, lines.size());
        const std::vector<std::string> fields = summary_csv_fields(lines[first + i]);
        ASSERT_GE(fields.size(), 4u) << lines[first + i];
        EXPECT_EQ(fields[0], std::to_string(entry->number));
        EXPECT_EQ(fields[1], entry->filename);
        EXPECT_EQ(fields[2], entry->identifier);
        // A line holds number, file name, identifier and match count, then one field per match in
        // the other list: an entry with 2 matches has 6 fields, one with none has 4.
        const int matches = filelist_count_matches(other.head, entry->identifier.c_str());
        EXPECT_EQ(fields[3], std::to_string(matches));
        EXPECT_EQ(fields.size(), 4u + matches);
    }
}

TEST(batch_dialogs_real, folders_added_a_file_opened_and_the_summary_read_back) {
    const std::string real = real_data_folder();
    if (real.empty()) GTEST_SKIP() << "the real observations (shared/data/real) are not on this machine";
    ASSERT_TRUE(display_opened()) << "no X display";
    temp_folder folder;
    config_reset();
    // The configuration must be written and its folder made current before start_up, which reads
    // it.
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(real, folder.slash()));
    working_folder here(folder.path());
    tarvelox_app app;
    start_up(app);

    click(app, "Add folder...", 0);
    choose(app, real + "pds110-lco-ogg");
    click(app, "Add folder...", 1);
    choose(app, real + "m13-orion-seq");
    EXPECT_GE(batch.templates.count, 2);
    EXPECT_EQ(batch.subjects.count, 5);

    gtk_entry_set_text(GTK_ENTRY(app.window.open_entry), "singles/M51.fits");
    click(app, "Open");
    EXPECT_EQ(app.viewer.slot_filename[0], "singles/M51.fits");
    EXPECT_NE(app.viewer.slot_image[0], nullptr);

    const std::string summary = (folder.path() / "summary.csv").string();
    click(app, "Summary...");
    choose(app, summary);
    const std::vector<std::string> lines = summary_file_lines(summary);
    // The 11 fixed lines are 7 before the first subject and 4 between the two lists. With 5
    // subjects and 2 templates that makes 18 lines: subjects at indexes 7 to 11, templates at 16
    // and 17.
    ASSERT_EQ(lines.size(), 11u + batch.subjects.count + batch.templates.count);
    expect_lines_match(lines, 7, batch.subjects, batch.templates);
    expect_lines_match(lines, 7 + batch.subjects.count + 4, batch.templates, batch.subjects);

    destroy_all_toplevels();
    config_reset();
}

}  // namespace
