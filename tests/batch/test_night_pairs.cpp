// SPDX-License-Identifier: GPL-3.0-or-later
// The night's pairs: the first template of the subject's identifier, and
// aligned names that stay inside the output folder and do not collide.
#include <gtest/gtest.h>

#include "batch/night_pairs.h"

namespace {

// Checks how subjects are matched with templates and how the aligned files are named. A name is
// made from the subject's path below its folder: separators become underscores, the last extension
// is dropped and "_aligned.fits" is added. Flattening can make two subjects collide, which
// night_pairs_of settles by adding a number. Lists for that test are built by add, without any
// files on disk.
TEST(night_aligned_name, flattens_the_path_below_the_subjects_folder) {
    struct name_case {
        std::string subject;
        std::string folder;
        std::string aligned;
    };
    const std::vector<name_case> cases = {
        {"subjects/ngc1234.fits", "subjects", "ngc1234_aligned.fits"},
        {"subjects/ngc1234.fits", "subjects/", "ngc1234_aligned.fits"},
        {"subjects/night2/ngc1234.fit", "subjects", "night2_ngc1234_aligned.fits"},
        {"../up/a/b.c.fits", "../up", "a_b.c_aligned.fits"},
        {"subjects/night.2/ngc1234", "subjects", "night.2_ngc1234_aligned.fits"},
        {"subjects/win\\dir\\x.fits", "subjects", "win_dir_x_aligned.fits"},
        {"subjects/.hidden", "subjects", ".hidden_aligned.fits"},
        {"ngc1.fits", "", "ngc1_aligned.fits"},
    };
    for (const name_case& c : cases) {
        const std::string name = night_aligned_name(c.subject, c.folder);
        EXPECT_EQ(name, c.aligned) << c.subject;
        EXPECT_EQ(name.find('/'), std::string::npos) << c.subject;
    }
}

// Entries are linked last, so the order of the calls is the order of the list, on which the choice
// of the first template depends.
void add(batch_list& list, const std::string& filename, const std::string& identifier) {
    auto* entry = new filelist_entry;
    entry->filename = filename;
    entry->identifier = identifier;
    filelist_link_last(list.head, entry, list.count);
}

TEST(night_pairs_of, takes_the_first_template_of_the_identifier_and_numbers_colliding_names) {
    batch_list subjects;
    add(subjects, "s/a_b/c.fits", "NGC1");
    add(subjects, "s/a/b_c.fits", "NGC2");
    add(subjects, "s/m51.fits", "M51");
    add(subjects, "s/a_b_c.fits", "NGC1");
    batch_list templates;
    add(templates, "t/ngc2.fits", "NGC2");
    add(templates, "t/ngc1_first.fits", "NGC1");
    add(templates, "t/ngc1_second.fits", "NGC1");

    const std::vector<night_pair> pairs = night_pairs_of(subjects, templates, "s");
    ASSERT_EQ(pairs.size(), 4u);
    // Three subjects flatten to a_b_c. The first keeps the plain name; the others get their place
    // in the subject list, 2 and 4, not a running count of collisions. A subject without a
    // template still gives a pair, with an empty template name.
    const std::vector<std::vector<std::string>> expected = {
        {"s/a_b/c.fits", "t/ngc1_first.fits", "NGC1", "a_b_c_aligned.fits"},
        {"s/a/b_c.fits", "t/ngc2.fits", "NGC2", "a_b_c_2_aligned.fits"},
        {"s/m51.fits", "", "M51", "m51_aligned.fits"},
        {"s/a_b_c.fits", "t/ngc1_first.fits", "NGC1", "a_b_c_4_aligned.fits"},
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ((std::vector<std::string>{pairs[i].subject, pairs[i].template_name, pairs[i].identifier,
                                            pairs[i].aligned_name}),
                  expected[i])
            << i;
    }
}

}  // namespace
