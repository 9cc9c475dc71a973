// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "core/config.h"
#include "support/batch_observations.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The lists under test live in the global batch, which outlasts each fixture, so it is cleared
// both before and after a test. Images and working files have separate folders: sources are named
// relative to images, while the warnings are looked for in work. Members are destroyed in reverse
// order, so here goes before the folder it was given.
class batch_selection : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        reading.fits_path = images.slash();
        here.emplace(work.path());
        batch_clear_all();
    }
    void TearDown() override {
        batch_clear_all();
        config_reset();
    }
    void observation(const std::string& name, const std::string& object, const std::string& date) {
        write_observation_fits(images.path() / name, object, date);
    }
    static std::string text(const char* value) { return value != nullptr ? value : "(none)"; }

    temp_folder images;
    import_settings reading;
    temp_folder work;
    std::optional<working_folder> here;
};

TEST_F(batch_selection, accessors_give_nothing_without_a_selection_and_warn_on_a_broken_one) {
    observation("s.fit", "NGC 1", "2005-01-01T00:00:00");
    observation("t.fit", "NGC 1", "2001-01-01T00:00:00");
    batch_add_subject_source("s.fit", reading);
    batch_add_template_source("t.fit", reading);
    EXPECT_EQ(batch_filename_subject(), nullptr);
    EXPECT_EQ(batch_filename_template(), nullptr);
    EXPECT_EQ(batch_identifier_subject(), nullptr);
    // Having no selection is an ordinary state, so the three null results above must not have
    // logged anything.
    EXPECT_TRUE(logged_warnings(work.path()).empty());

    // Selecting a subject also selects a template with the same identifier. The OBJECT text "NGC
    // 1" is held without its blank, as the third check shows.
    batch_next_subject();
    EXPECT_EQ(text(batch_filename_subject()), "s.fit");
    EXPECT_EQ(text(batch_filename_template()), "t.fit");
    EXPECT_EQ(text(batch_identifier_subject()), "NGC1");

    // A number without an entry: each accessor warns and gives nothing.
    batch.subjects.current = nullptr;
    batch.templates.current = nullptr;
    EXPECT_EQ(batch_filename_template(), nullptr);
    EXPECT_EQ(batch_filename_subject(), nullptr);
    EXPECT_EQ(batch_identifier_subject(), nullptr);
    // The warnings are compared as a whole list, so their order has to follow the order of the
    // three calls above.
    EXPECT_EQ(logged_warnings(work.path()), (std::vector<std::string>{
                                                "*** WARNING: batch_filename_template NULL pointer error.\n",
                                                "*** WARNING: batch_filename_subject NULL pointer error.\n",
                                                "*** WARNING: batch_identifier_subject NULL pointer error.\n",
                                            }));
}

TEST_F(batch_selection, refresh_rescans_the_sources_and_selects_the_old_identifier_again) {
    observation("subjects/b.fit", "NGC 2", "2005-02-01T00:00:00");
    observation("subjects/c.fit", "NGC 1", "2005-03-01T00:00:00");
    observation("templates/t1.fit", "NGC 1", "2001-01-01T00:00:00");
    batch_add_subject_source("subjects", reading);
    batch_add_subject_source("later", reading);  // does not exist yet: recorded all the same
    batch_add_template_source("templates", reading);
    ASSERT_EQ(batch.subjects.count, 2);
    // Number 2 is c.fit, because the entries are in order of date and b.fit is a month earlier.
    batch_goto_subject(2);
    ASSERT_EQ(text(batch_filename_subject()), "subjects/c.fit");

    // A new earlier subject of the same object, a file gone, a source folder made.
    observation("subjects/a.fit", "ngc1", "2005-01-01T00:00:00");
    fs::remove(images.path() / "subjects/b.fit");
    observation("later/d.fit", "NGC 3", "2005-04-01T00:00:00");
    observation("templates/t0.fit", "NGC 3", "2000-01-01T00:00:00");
    // After the rescan the subjects are a.fit, c.fit and d.fit by date. The identifier selected
    // before was NGC1, which "ngc1" in a.fit also yields, so the search stops at number 1 and not
    // at the old c.fit. Among the templates t0.fit is now first but belongs to NGC 3, which leaves
    // t1.fit as number 2.
    batch_refresh(reading);

    EXPECT_EQ(batch.subjects.count, 3);
    EXPECT_EQ(batch.templates.count, 2);
    EXPECT_EQ(text(batch_filename_subject()), "subjects/a.fit");  // the first subject of NGC1, another file
    EXPECT_EQ(batch.subjects.current_number, 1);
    EXPECT_EQ(text(batch_filename_template()), "templates/t1.fit");
    EXPECT_EQ(batch.templates.current_number, 2);
    // The rescan reads the recorded sources again without recording them a second time, so the
    // counts are still those of the calls above.
    EXPECT_EQ(batch.subject_sources.size(), 2u);
    EXPECT_EQ(batch.template_sources.size(), 1u);
}

TEST_F(batch_selection, refresh_without_a_selection_selects_a_subject_with_an_empty_identifier) {
    observation("dated.fit", "NGC 1", "2005-01-01T00:00:00");
    batch_add_subject_source("dated.fit", reading);
    batch_refresh(reading);
    // The only entry has an identifier, so a refresh with nothing selected finds no entry to
    // select.
    EXPECT_EQ(batch.subjects.current_number, 0);

    write_text_file(images.path() / "m51_first.jpg", "");  // no name to be had from it: identifier ""
    batch_add_subject_source("m51_first.jpg", reading);
    batch_refresh(reading);
    EXPECT_EQ(text(batch_filename_subject()), "m51_first.jpg");
}

TEST_F(batch_selection, clearing_one_list_leaves_the_other_and_its_selection) {
    observation("s.fit", "NGC 1", "2005-01-01T00:00:00");
    observation("t.fit", "NGC 1", "2001-01-01T00:00:00");
    batch_add_subject_source("s.fit", reading);
    batch_add_template_source("t.fit", reading);
    batch_next_subject();
    ASSERT_EQ(batch.templates.current_number, 1);

    batch_clear_all_subjects();
    EXPECT_EQ(batch.subjects.count, 0);
    EXPECT_EQ(batch.subjects.head, nullptr);
    EXPECT_EQ(batch.subjects.current_number, 0);
    EXPECT_TRUE(batch.subject_sources.empty());
    // The template was selected along with the subject, yet it belongs to the other list and so
    // survives the clearing.
    EXPECT_EQ(text(batch_filename_template()), "t.fit");

    // An empty subject list then deselects the template too; adding templates
    // afterwards does not bring that selection back.
    batch_next_subject();
    EXPECT_EQ(batch.templates.current_number, 0);
    batch_add_template_source("t.fit", reading);
    // Adding the same file again is not merged with the first: there are now two entries, and two
    // recorded sources further down.
    EXPECT_EQ(batch.templates.count, 2);
    EXPECT_EQ(batch.templates.current_number, 0);
    // Without a selected template there is nothing to step on from, so the number stays 0.
    batch_next_match();
    EXPECT_EQ(batch.templates.current_number, 0);

    batch_clear_templates();
    EXPECT_EQ(batch.templates.count, 0);
    EXPECT_EQ(batch.template_sources.size(), 2u);  // the sources stay
    batch_clear_all();
    EXPECT_TRUE(batch.template_sources.empty());
}

// Cutting toward zero differs from rounding down for negative input: -3.9 gives -3, not -4. Values
// beyond the range end at INT_MAX or INT_MIN, because converting such a double to int directly is
// undefined. 1e999 is too large even for a double and still has to give INT_MAX, while 0e999 is
// simply zero.
TEST(batch_goto_number, cuts_toward_zero_and_stays_within_the_integers) {
    struct number_case {
        const char* text;
        int number;
    };
    const number_case cases[] = {
        {"3.9", 3},   {"-3.9", -3},      {"12", 12},         {"abc", 0},         {"", 0},
        {"0e999", 0}, {"1e20", INT_MAX}, {"1e999", INT_MAX}, {"-1e20", INT_MIN}, {"2147483647", INT_MAX},
    };
    for (const number_case& c : cases) EXPECT_EQ(batch_goto_number(c.text), c.number) << c.text;
}

}  // namespace
