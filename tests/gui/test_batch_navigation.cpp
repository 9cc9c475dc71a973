// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/batch_gui.h"
#include "batch/batch_state.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "support/batch_observations.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "window_search.h"

namespace {

// The night of the fixture, in observation order within each list.
struct observation {
    // Path relative to the images folder. It serves both to write the file and as the name
    // expected in the slot.
    const char* name;
    const char* object;
    const char* date_obs;
};
// The position matters: a template's batch number is its index here plus one, which is how
// expect_shown looks it up. The dates therefore rise down the table. "NGC 1234" and "ngc1234"
// (numbers 2 and 5) count as the same object, which gives the one subject with two matches.
const observation templates[] = {
    {"templates/2001/t1.fit", "NGC 100", "2001-05-01T22:00:00"},
    {"templates/2001/t2.fit", "NGC 1234", "2001-06-01T22:00:00"},
    {"templates/t3.fit", "M 51", "2003-01-01T22:00:00"},
    {"templates/t4.fit", "IC 342", "2004-01-01T22:00:00"},
    {"templates/2005/t5.fit", "ngc1234", "2005-01-01T22:00:00"},
    {"templates/2005/t6.fit", "UGC 5", "2006-01-01T22:00:00"},
    {"templates/t7.fit", "NGC 7", "2007-01-01T22:00:00"},
};
// Numbered by position like the templates. Subject 1 matches templates 2 and 5, subject 2 matches
// 3, subject 3 matches none and subject 4 matches 4; the expected numbers in the tests below come
// from this.
const observation subjects[] = {
    {"subjects/s1.fit", "NGC 1234", "2008-01-01T21:00:00"},
    {"subjects/s2.fit", "m51", "2008-01-01T22:00:00"},
    {"subjects/s3.fit", "NGC 999", "2008-01-01T23:00:00"},
    {"subjects/s4.fit", "IC 342", "2008-01-02T00:00:00"},
};

// What the panel and the slots show after a command: numbers 0 for nothing selected.
struct shown {
    int subject;
    int subject_count;
    // Position in the whole template list, not among the matches: the second match of NGC 1234 is
    // 5, not 2.
    int template_number;
    int template_count;
};

// Runs each test in a started window with its own images and work folders. The files exist on disk
// but both lists start empty, so a test decides which sources to add and in what order.
class batch_navigation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_opened()) << "no X display";
        config_reset();
        write_text_file(work.path() / "tarvelox.config", canonical_config_text(images.slash(), work.slash()));
        here.emplace(work.path());
        start_up(app);
        // Shows that start_up took its image folder from the file just written; otherwise the
        // relative names used below would be looked up elsewhere.
        ASSERT_EQ(FITS_PATH, images.slash());
        for (const observation& o : templates) write_observation_fits(images.path() / o.name, o.object, o.date_obs);
        for (const observation& o : subjects) write_observation_fits(images.path() / o.name, o.object, o.date_obs);
    }
    void TearDown() override {
        // The program is shut down while its windows still exist, and the working folder is given
        // up before the temp_folder behind it is destroyed with the fixture.
        gui_quit(nullptr, nullptr, &app);
        destroy_all_toplevels();
        here.reset();
        config_reset();
    }

    // Fills both lists and selects nothing, so the first step afterwards starts from "--". The
    // source names are relative to the images folder.
    void add_both() {
        gui_batch_add_template_source(app.window, "templates");
        gui_batch_add_subject_source(app.window, "subjects");
    }

    // The idx-th button (in packing order) with that label.
    void click(const std::string& label, std::size_t idx = 0) {
        std::vector<GtkWidget*> found;
        collect_buttons(app.window.main_window, label, found);
        ASSERT_GT(found.size(), idx) << label;
        // The handler runs inside this call and no events are processed afterwards, so the tests
        // rely on a command having updated labels, slots and status line by the time it returns.
        gtk_button_clicked(GTK_BUTTON(found[idx]));
    }
    void click_with_text(const std::string& label, const char* text) {
        // The text has to be in the entry before the click, since the command reads it from there.
        gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), text);
        click(label);
    }

    static std::string label(GtkWidget* widget) { return gtk_label_get_text(GTK_LABEL(widget)); }
    // Number 0 stands for no selection: (0, 7) gives "Using: (--/7)" and (2, 7) gives "Using:
    // (2/7)".
    static std::string expected_label(int number, int count) {
        return number == 0 ? "Using: (--/" + std::to_string(count) + ")"
                           : "Using: (" + std::to_string(number) + "/" + std::to_string(count) + ")";
    }

    // Both labels, and the pair named in (and loaded into) the two slots.
    void expect_shown(const shown& s, const std::string& context) {
        SCOPED_TRACE(context);
        EXPECT_EQ(label(app.window.subject_batch_label), expected_label(s.subject, s.subject_count));
        EXPECT_EQ(label(app.window.template_batch_label), expected_label(s.template_number, s.template_count));
        // Numbers start at 1 and the tables at 0, and 0 must leave the slot's name empty. Only
        // files in the two tables can be checked this way, so tests that write further files
        // compare the names themselves.
        EXPECT_EQ(app.viewer.slot_filename[1], s.subject != 0 ? subjects[s.subject - 1].name : "");
        EXPECT_EQ(app.viewer.slot_filename[0], s.template_number != 0 ? templates[s.template_number - 1].name : "");
        // Comparing the two conditions catches an image left behind when nothing is selected as
        // well as one that failed to load.
        EXPECT_EQ(app.viewer.slot_image[SUBJECT_SLOT] != nullptr, s.subject != 0);
        EXPECT_EQ(app.viewer.slot_image[TEMPLATE_SLOT] != nullptr, s.template_number != 0);
        // The template slot is on show: its file name label tells that it was loaded.
        EXPECT_EQ(label(app.window.filename_label), "Filename: " + app.viewer.slot_filename[0]);
    }

    // Members are destroyed in reverse order, so the working folder goes before the temporary
    // folders and the app goes last.
    tarvelox_app app;
    temp_folder images;
    temp_folder work;
    std::optional<working_folder> here;
};

TEST_F(batch_navigation, subjects_step_both_ways_and_wrap_with_their_first_matching_template) {
    add_both();
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (--/4)");
    EXPECT_EQ(label(app.window.template_batch_label), "Using: (--/7)");
    struct step {
        const char* button;
        shown after;
    };
    // Each row starts from the state the row before it left, so the order cannot be changed
    // freely. Subject 3 has no match, so stepping onto it must empty the template slot, not keep
    // the previous subject's template.
    const step steps[] = {
        {"< Prev Subject", {1, 4, 2, 7}},  // nothing selected: the first subject, not the last
        {"Next Subject >", {2, 4, 3, 7}}, {"Next Subject >", {3, 4, 0, 7}},
        {"Next Subject >", {4, 4, 4, 7}}, {"Next Subject >", {1, 4, 2, 7}},  // from the last to the first
        {"< Prev Subject", {4, 4, 4, 7}},                                    // from the first to the last
        {"< Prev Subject", {3, 4, 0, 7}},
    };
    for (const step& s : steps) {
        click(s.button);
        expect_shown(s.after, s.button);
    }
}

// Every batch command says in the status line what it came to, misses and
// the turn of the list included.
TEST_F(batch_navigation, the_status_line_says_what_each_command_came_to) {
    add_both();
    struct status_case {
        const char* button;
        const char* text;  // typed into the search entry first, when not null
        const char* status;
    };
    // The rows build on each other. Stepping back from subject 1 wraps to 4 and the next step
    // wraps to 1 again, each announced in front of the usual text; "Next Match >" then moves from
    // template 2 to 5. A failed goto or search repeats the line of the pair on show and adds its
    // reason after a semicolon. Identifiers appear normalised, so "m51" is reported as M51.
    const status_case cases[] = {
        {"Next Subject >", nullptr, "Subject 1 of 4, NGC1234: template templates/2001/t2.fit"},
        {"< Prev Subject", nullptr, "start of the list: on to the last subject. Subject 4 of 4, IC342: template templates/t4.fit"},
        {"Next Subject >", nullptr, "end of the list: back to the first subject. Subject 1 of 4, NGC1234: template templates/2001/t2.fit"},
        {"Next Match >", nullptr, "Subject 1 of 4, NGC1234: template templates/2005/t5.fit"},
        {"Goto number...", "3", "Subject 3 of 4, NGC999: no template for this subject (no template is named NGC999)"},
        {"Goto number...", "99", "Subject 3 of 4, NGC999: no template for this subject (no template is named NGC999); there is no subject number 99"},
        {"Goto number...", "abc", "Subject 3 of 4, NGC999: no template for this subject (no template is named NGC999); there is no subject number abc"},
        {"Search for...", "m 51", "Subject 2 of 4, M51: template templates/t3.fit"},
        {"Search for...", "zzz", "Subject 2 of 4, M51: template templates/t3.fit; no subject matches 'zzz'"},
    };
    for (const status_case& c : cases) {
        // A null text leaves the search entry untouched; an empty string would be typed in.
        if (c.text != nullptr) {
            click_with_text(c.button, c.text);
        } else {
            click(c.button);
        }
        EXPECT_EQ(status_line_text(app.window), c.status) << c.button << " " << (c.text ? c.text : "");
    }
}

TEST_F(batch_navigation, next_match_cycles_through_the_matching_templates) {
    add_both();
    click("Next Subject >");  // NGC1234: templates 2 and 5
    expect_shown({1, 4, 2, 7}, "first subject");
    // Template 2 is already on show, so the first press gives 5, the second wraps to 2 and the
    // third gives 5 again.
    for (int number : {5, 2, 5}) {
        click("Next Match >");
        expect_shown({1, 4, number, 7}, "next match " + std::to_string(number));
    }
    EXPECT_EQ(label(app.window.template_batch_label), "Using: (5/7)");
    click("Next Subject >");  // M51: one match, which stays
    // With a single match the cycle comes back to the same template, so 3 stays selected.
    click("Next Match >");
    expect_shown({2, 4, 3, 7}, "single match");
    click("Next Subject >");  // NGC999: none
    click("Next Match >");
    expect_shown({3, 4, 0, 7}, "no match");
}

TEST_F(batch_navigation, goto_selects_by_number_and_a_miss_keeps_the_pair_on_show) {
    add_both();
    struct goto_case {
        const char* text;
        int subject;
        int template_number;  // subject 2 and its template 3 stay on show after a miss
    };
    // A fraction is dropped, so "3.9" selects 3, while "-0.9" comes to 0 and misses because
    // numbers start at 1. "5" is one past the list, and "1e20" and "-1e20" lie far outside the
    // range of an int; these, empty text and words must all count as misses.
    const goto_case cases[] = {
        {"3.9", 3, 0}, {"4", 4, 4},   {"1", 1, 2}, {"0", 2, 3},    {"-2", 2, 3},    {"-0.9", 2, 3},
        {"5", 2, 3},   {"abc", 2, 3}, {"", 2, 3},  {"1e20", 2, 3}, {"-1e20", 2, 3},
    };
    for (const goto_case& c : cases) {
        // Starting each case from subject 2 makes a miss recognisable: it must show 2 and 3
        // whatever the case before selected.
        click_with_text("Goto number...", "2");  // subject 2 and its template 3 first
        click_with_text("Goto number...", c.text);
        expect_shown({c.subject, 4, c.template_number, 7}, std::string("goto \"") + c.text + "\"");
    }
}

// Case, spaces and hyphens do not count in the comparison, so "M-51" finds the subject whose
// OBJECT is "m51". Only subjects are searched; the template shown is the first match of the
// subject found.
TEST_F(batch_navigation, search_selects_subject_and_template_by_normalised_identifier) {
    add_both();
    struct search_case {
        const char* text;
        shown after;
    };
    // A miss keeps the pair on show: M51's.
    const search_case cases[] = {
        {"ngc 1234", {1, 4, 2, 7}},
        {"M-51", {2, 4, 3, 7}},
        {"ngc 7", {2, 4, 3, 7}},  // only a template carries it
        {"NGC 9999", {2, 4, 3, 7}},
    };
    for (const search_case& c : cases) {
        click_with_text("Search for...", c.text);
        expect_shown(c.after, c.text);
    }
    // With the subjects cleared nothing is found, and the slots keep their images.
    click("Clear all", 1);
    // The search would have found subject 1 before the clearing, so a miss here shows that the
    // emptied list is the one searched.
    click_with_text("Search for...", "ngc 1234");
    EXPECT_EQ(app.viewer.slot_filename[TEMPLATE_SLOT], "templates/t3.fit");
    EXPECT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    // The status still describes the pair on show, hence "2 of 4" although the subject list is now
    // empty.
    EXPECT_EQ(status_line_text(app.window), "Subject 2 of 4, M51: template templates/t3.fit; no subject matches 'ngc 1234'");
}

// Enter in the search entry searches, as "Search for..." does.
TEST_F(batch_navigation, enter_in_the_search_entry_searches) {
    add_both();
    gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), "m 51");
    // Emits the entry's activate signal, as Enter does, without needing keyboard focus or a key
    // event.
    gtk_widget_activate(app.window.search_entry);
    expect_shown({2, 4, 3, 7}, "enter");
}

TEST_F(batch_navigation, refresh_picks_up_new_files_and_selects_the_same_object_again) {
    add_both();
    click_with_text("Goto number...", "4");
    expect_shown({4, 4, 4, 7}, "subject 4");
    // The file lies in a new subfolder, so the refresh has to look below the source folder. Its
    // 2009 date puts it after the other four: subject 4 keeps its number and only the count grows,
    // to 4/5.
    write_observation_fits(images.path() / "subjects/late/s5.fit", "IC342", "2009-01-01T00:00:00");
    click("Refresh");
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (4/5)");
    EXPECT_EQ(app.viewer.slot_filename[1], subjects[3].name);
    EXPECT_EQ(app.viewer.slot_filename[0], templates[3].name);
    // The step must use the refreshed list: from 4 it goes on to 5, where the old list of four
    // would have wrapped to 1.
    click("Next Subject >");
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (5/5)");
    EXPECT_EQ(app.viewer.slot_filename[1], "subjects/late/s5.fit");
}

TEST_F(batch_navigation, clearing_subjects_keeps_the_template_selection_until_the_next_step) {
    add_both();
    click("Next Subject >");
    // Index 1 is the button for the subjects, index 0 the one for the templates.
    click("Clear all", 1);
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (--/0)");
    EXPECT_EQ(label(app.window.template_batch_label), "Using: (2/7)");
    EXPECT_EQ(app.viewer.slot_filename[1], subjects[0].name);  // the slots keep their images
    EXPECT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    EXPECT_TRUE(batch.subject_sources.empty());

    // Stepping through an empty list is what finally drops the old pair: both slots are emptied
    // and the template selection goes, while the template list keeps its 7 entries.
    click("Next Subject >");
    expect_shown({0, 0, 0, 7}, "next subject on an empty list");
    click("Clear all", 0);
    EXPECT_EQ(label(app.window.template_batch_label), "Using: (--/0)");
    EXPECT_TRUE(batch.template_sources.empty());
}

// Adding templates does not pair them with a subject already selected, so the label stays at
// "--/7". With no template selected, "Next Match >" starts at the subject's first match, number 2
// for NGC 1234.
TEST_F(batch_navigation, templates_added_after_the_subject_wait_for_next_match) {
    gui_batch_add_subject_source(app.window, "subjects");
    click("Next Subject >");
    expect_shown({1, 4, 0, 0}, "no templates yet");
    gui_batch_add_template_source(app.window, "templates");
    EXPECT_EQ(label(app.window.template_batch_label), "Using: (--/7)");
    EXPECT_EQ(app.viewer.slot_filename[1], subjects[0].name);
    click("Next Match >");
    expect_shown({1, 4, 2, 7}, "next match");
}

}  // namespace

// One folder as both lists, its OBJECT a placeholder and no sky position: no
// frame pairs with itself or with another placeholder, and the status line
// says why.
TEST_F(batch_navigation, a_placeholder_name_without_a_position_pairs_with_nothing_and_says_why) {
    // Both frames carry the same OBJECT and each is in both lists, so matching on the name alone
    // would pair every subject with a template.
    write_observation_fits(images.path() / "night/a.fit", "Unknown", "2008-01-01T21:00:00");
    write_observation_fits(images.path() / "night/b.fit", "Unknown", "2008-01-01T22:00:00");
    gui_batch_add_template_source(app.window, "night");
    gui_batch_add_subject_source(app.window, "night");
    // Nothing is selected at first, so the two steps visit a.fit and then b.fit, in the order of
    // their times.
    for (const char* subject : {"night/a.fit", "night/b.fit"}) {
        click("Next Subject >");
        EXPECT_EQ(app.viewer.slot_filename[SUBJECT_SLOT], subject);
        EXPECT_EQ(app.viewer.slot_filename[TEMPLATE_SLOT], "");
        const std::string status = status_line_text(app.window);
        // Looks for the reason as part of the line, because the text before it differs from
        // subject to subject.
        EXPECT_NE(status.find(": no template for this subject (its OBJECT 'Unknown' is a placeholder and it has no sky "
                              "position to pair by)"),
                  std::string::npos)
            << status;
    }
}
