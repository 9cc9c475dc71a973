// SPDX-License-Identifier: GPL-3.0-or-later
// The summary file: its fixed lines, one line an entry with the matching
// files of the other list in lookup order, and quoting that a reader of
// comma-separated text takes back field for field.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_state.h"
#include "batch/batch_summary.h"
#include "support/summary_csv.h"
#include "support/temp_folder.h"

namespace {

// Four lines: a blank one, the title, another blank one and the column heads. The last two
// literals have no comma between them, so they join into a single line.
const std::vector<std::string> subject_heading = {
    "",
    "\"List of subject images loaded:\"",
    "",
    "\"Subject image number\",\"Subject image filename\",\"Subject OBJECT field\",\"Number of matching "
    "templates\",\"Filenames of matching templates\"",
};
const std::vector<std::string> template_heading = {
    "",
    "\"List of template images loaded:\"",
    "",
    "\"Template image number\",\"Template image filename\",\"Template OBJECT field\",\"Number of matching "
    "subjects\",\"Filenames of matching subjects\"",
};

// The tests fill the global batch by hand, write the summary to a temporary file and compare its
// lines. As batch outlasts the fixture, it is emptied on both sides of each test.
class batch_summary : public testing::Test {
protected:
    void SetUp() override { batch_clear_all(); }
    void TearDown() override { batch_clear_all(); }

    // The entry is handed over to the list and not deleted here. Linking it last also raises
    // list.count, and since nothing is sorted, entries keep the numbers of their adding order.
    static void add(batch_list& list, const std::string& filename, const std::string& identifier) {
        auto* entry = new filelist_entry;
        entry->filename = filename;
        entry->identifier = identifier;
        filelist_link_last(list.head, entry, list.count);
    }

    // The summary as written, line by line.
    std::vector<std::string> written_lines() {
        const std::string path = (folder.path() / "summary.csv").string();
        FILE* file = std::fopen(path.c_str(), "w");
        // EXPECT with a separate return, because ASSERT can only be used in functions returning
        // void.
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return {};
        batch_summary_write(file);
        // Closed before the file is read back, since output may still be waiting in the stream's
        // buffer.
        std::fclose(file);
        return summary_file_lines(path);
    }

    // The entry lines under the subject heads (subjects) or the template heads.
    std::vector<std::string> entry_lines(bool subjects) {
        const std::vector<std::string> lines = written_lines();
        // Three opening lines and four heading lines come before the first subject. After the
        // subjects comes a blank line, then the template title, and the first template stands
        // three lines below that title. With 3 subjects and 1 template the title is at index 11
        // and the file has 15 lines.
        const std::size_t first = 7;
        const std::size_t template_title = first + batch.subjects.count + 1;
        EXPECT_EQ(lines.size(), template_title + 3 + batch.templates.count);
        // The expectation above only records a wrong size. This check keeps the iterators below
        // from running past the end.
        if (lines.size() != template_title + 3 + batch.templates.count) return {};
        if (subjects) return {lines.begin() + first, lines.begin() + first + batch.subjects.count};
        return {lines.begin() + template_title + 3, lines.end()};
    }

    temp_folder folder;
};

TEST_F(batch_summary, with_both_lists_empty_holds_eleven_lines_of_headings) {
    const std::vector<std::string> lines = written_lines();
    // Three opening lines and two headings of four lines each.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "\"Summary list of files loaded Tarvelox batch controller.\"");
    EXPECT_EQ(lines[1], "\"Tarvelox software version:\",\"0.6.0\"");
    // The creation time: the 24-character local time text, quoted.
    const std::vector<std::string> time_fields = summary_csv_fields(lines[2]);
    ASSERT_EQ(time_fields.size(), 2u);
    EXPECT_EQ(time_fields[0], "File creation time:");
    EXPECT_EQ(time_fields[1].size(), 24u);
    // The quotes are checked on the raw line because splitting it into fields takes them away.
    EXPECT_TRUE(lines[2].starts_with("\"File creation time:\",\"") && lines[2].ends_with("\"")) << lines[2];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 7), subject_heading);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), template_heading);
}

TEST_F(batch_summary, an_entry_without_match_ends_in_a_zero_count) {
    add(batch.subjects, "night1/a.fit", "M31");
    add(batch.subjects, "night1/b.fit", "M33");
    add(batch.subjects, "night1/sn.fit", "NGC1234");
    add(batch.templates, "old/m31.fit", "M31");
    const std::vector<std::string> subjects = entry_lines(true);
    ASSERT_EQ(subjects.size(), 3u);
    EXPECT_EQ(subjects[0], "1,\"night1/a.fit\",\"M31\",1,\"old/m31.fit\"");
    // With no match the line ends at the count, without a trailing comma or an empty name.
    EXPECT_EQ(subjects[2], "3,\"night1/sn.fit\",\"NGC1234\",0");
    EXPECT_EQ(entry_lines(false), std::vector<std::string>{"1,\"old/m31.fit\",\"M31\",1,\"night1/a.fit\""});
}

// The search starts at the entry after the head: t2 matches, t3 does not, t4 does, and t1, the
// head itself, comes last. That gives the order t2, t4, t1.
TEST_F(batch_summary, matching_names_start_after_the_head_and_wrap_to_it) {
    add(batch.subjects, "new/sn.fit", "NGC1");
    add(batch.templates, "t1.fit", "NGC1");
    add(batch.templates, "t2.fit", "NGC1");
    add(batch.templates, "t3.fit", "NGC2");
    add(batch.templates, "t4.fit", "NGC1");
    EXPECT_EQ(entry_lines(true),
              std::vector<std::string>{"1,\"new/sn.fit\",\"NGC1\",3,\"t2.fit\",\"t4.fit\",\"t1.fit\""});
    const std::vector<std::string> templates = entry_lines(false);
    ASSERT_EQ(templates.size(), 4u);
    EXPECT_EQ(templates[2], "3,\"t3.fit\",\"NGC2\",0");
    // A list of one entry is its own successor, so the only subject is still found.
    EXPECT_EQ(templates[3], "4,\"t4.fit\",\"NGC1\",1,\"new/sn.fit\"");
}

// The match stands in turn at the head, in the middle and at the end. At the head it is reached
// only by wrapping round, where it could be missed or written twice.
TEST_F(batch_summary, a_single_match_is_written_once_wherever_it_stands) {
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE(place);
        // SetUp runs once for the test and not for each pass, so the lists have to be emptied
        // here.
        batch_clear_all();
        add(batch.subjects, "sn.fit", "M51");
        for (int i = 0; i < 3; ++i) {
            add(batch.templates, "t" + std::to_string(i + 1) + ".fit", i == place ? "M51" : "M" + std::to_string(i));
        }
        EXPECT_EQ(entry_lines(true),
                  std::vector<std::string>{"1,\"sn.fit\",\"M51\",1,\"t" + std::to_string(place + 1) + ".fit\""});
    }
}

// The search begins anew for each entry and from the same place, so both lines name the files in
// the same order, whichever entry they describe.
TEST_F(batch_summary, subjects_of_one_object_share_their_templates) {
    add(batch.subjects, "s1.fit", "M101");
    add(batch.subjects, "s2.fit", "M101");
    add(batch.templates, "t1.fit", "M101");
    add(batch.templates, "t2.fit", "M101");
    EXPECT_EQ(entry_lines(true), (std::vector<std::string>{"1,\"s1.fit\",\"M101\",2,\"t2.fit\",\"t1.fit\"",
                                                           "2,\"s2.fit\",\"M101\",2,\"t2.fit\",\"t1.fit\""}));
    EXPECT_EQ(entry_lines(false), (std::vector<std::string>{"1,\"t1.fit\",\"M101\",2,\"s2.fit\",\"s1.fit\"",
                                                            "2,\"t2.fit\",\"M101\",2,\"s2.fit\",\"s1.fit\""}));
}

TEST_F(batch_summary, file_names_with_commas_and_quotes_read_back_as_one_field) {
    add(batch.subjects, "run,2/\"best\" sn.fit", "NGC7");
    add(batch.templates, "a \"\" b,c.fit", "NGC7");
    const std::vector<std::string> subjects = entry_lines(true);
    ASSERT_EQ(subjects.size(), 1u);
    // Each quote inside a name is doubled: the two quotes in the template's name become four. The
    // commas need no change because they stand within the quoted field.
    EXPECT_EQ(subjects[0], "1,\"run,2/\"\"best\"\" sn.fit\",\"NGC7\",1,\"a \"\"\"\" b,c.fit\"");
    EXPECT_EQ(summary_csv_fields(subjects[0]),
              (std::vector<std::string>{"1", "run,2/\"best\" sn.fit", "NGC7", "1", "a \"\" b,c.fit"}));
}

}  // namespace
