// SPDX-License-Identifier: GPL-3.0-or-later
// suspects.csv: marks written and read back whole, odd names included; a
// missing file holds no marks; a damaged, oversized or unaffordable one is
// refused with its reason; a failed write keeps the marks already kept; a
// change keeps every other row as it was, the last row included however it
// ends; changes of two processes at once all stay; and texts that a
// spreadsheet would take for formulas are kept as text.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/allocation_failures.h"
#include "marks/suspects_file.h"
#include "platform/csv_reader.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

const std::string HEADER = "time,subject,object,template,x,y,value,ra,dec\r\n";

std::vector<suspect_mark> some_marks() {
    suspect_mark first{"Mon Dec 21 18:00:00 2026", "night/ngc7331.fits", "NGC7331", "old/ngc7331.fits", 1024.5,
                       1015.25, "4321", "339.266917", "34.415972"};
    suspect_mark second{"Mon Dec 21 18:01:00 2026", "odd, \"quoted\" name.fits", "M51", "", 3.0, 4.0, "blank", "",
                        ""};
    return {first, second};
}

suspect_mark mark_on(const std::string& subject, double x, double y) {
    return {"2026-12-21T19:30:05Z", subject, "M51", "t.fits", x, y, "1250", "", ""};
}

// One change that adds a mark; fails the test when it is not kept.
void add_mark(const std::string& path, const suspect_mark& mark) {
    std::vector<suspect_mark> marks;
    std::string error;
    const suspects_change_result result = suspects_change(
        path, [&](std::vector<suspect_mark>& kept) { kept.push_back(mark); }, output_guard{}, marks, error);
    ASSERT_EQ(result, suspects_change_result::changed) << error;
}

class suspects_file : public testing::Test {
protected:
    temp_folder folder;
    const std::string path = folder.slash() + SUSPECTS_FILE;
    std::string error;
    std::vector<suspect_mark> read;
};

TEST_F(suspects_file, marks_are_written_and_read_back_whole) {
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    EXPECT_TRUE(read.empty());  // no file yet: no marks

    const std::vector<suspect_mark> marks = some_marks();
    ASSERT_TRUE(suspects_write(path, marks, output_guard{}, error)) << error;
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    EXPECT_EQ(read, marks);

    // RFC 4180 as a spreadsheet reads it: a header, one row a mark.
    const std::optional<csv_records> records = csv_read(read_text_file(path));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0],
              (std::vector<std::string>{"time", "subject", "object", "template", "x", "y", "value", "ra", "dec"}));
    EXPECT_EQ((*records)[1][4], "1024.50");
    EXPECT_EQ((*records)[2][1], "odd, \"quoted\" name.fits");
}

TEST_F(suspects_file, a_damaged_file_is_refused_and_a_failed_write_keeps_the_old_marks) {
    write_text_file(path, "not,the,header\r\n");
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_NE(error.find("not a suspects file"), std::string::npos);

    write_text_file(path, HEADER + "a,b,c\r\n");
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_EQ(error, "row 2 has 3 fields, not 9");

    write_text_file(path, HEADER + "t,s,o,p,1,2,3,,\r\nt,\"s,o,p,1,2,3,,\r\n");
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_TRUE(read.empty());
    EXPECT_NE(error.find("row 3"), std::string::npos) << error;

    ASSERT_TRUE(suspects_write(path, some_marks(), output_guard{}, error)) << error;
    const std::string kept = read_text_file(path);
    std::vector<suspect_mark> many(2000, some_marks()[0]);
    {
        file_size_limit limit(1000);
        EXPECT_FALSE(suspects_write(path, many, output_guard{}, error));
    }
    EXPECT_EQ(read_text_file(path), kept);
}

// The last row, however it ends, is still there after the next change.
TEST_F(suspects_file, the_last_row_stays_however_it_ends) {
    struct ending_case {
        const char* what;
        std::string last_row;
    };
    const std::vector<ending_case> cases = {
        {"without RA/Dec, no line end", "2026-12-20T22:00:00Z,a.fits,M51,t.fits,40.00,30.00,1250,,"},
        {"without RA/Dec, CR LF", "2026-12-20T22:00:00Z,a.fits,M51,t.fits,40.00,30.00,1250,,\r\n"},
        {"with RA/Dec, no line end", "2026-12-20T22:00:00Z,a.fits,M51,t.fits,40.00,30.00,1250,202.4,47.2"},
        {"quoted last field, no line end", "2026-12-20T22:00:00Z,a.fits,M51,t.fits,40.00,30.00,1250,,\"\""},
        {"LF", "2026-12-20T22:00:00Z,a.fits,M51,t.fits,40.00,30.00,1250,,\n"},
    };
    for (const ending_case& c : cases) {
        write_text_file(path, HEADER + c.last_row);
        add_mark(path, mark_on("b.fits", 5, 6));
        ASSERT_TRUE(suspects_read(path, read, error)) << c.what << ": " << error;
        ASSERT_EQ(read.size(), 2u) << c.what;
        EXPECT_EQ(read[0].subject, "a.fits") << c.what;
        EXPECT_EQ(read[0].x, 40.0) << c.what;
        EXPECT_EQ(read[1].subject, "b.fits") << c.what;
    }
}

// Rows of other subjects keep their text through a change: numbers are not
// reformatted, texts where numbers belong are not turned into numbers.
TEST_F(suspects_file, rows_the_change_does_not_touch_keep_their_text) {
    const std::string rows =
        "2026-12-20T22:00:00Z,a.fits,M51,t.fits,1e308,12.345678,1250,202.469575,47.195258\r\n"
        "2026-12-20T22:01:00Z,a.fits,M51,t.fits,abc,,blank,,\r\n"
        "2026-12-20T22:02:00Z,a.fits,M51,t.fits,+7,-0.5,17,,\r\n"
        "Mon Dec 21 18:00:00 2026,b c.fits,NGC 7331,,0012.50,3.0000001,-12,-1.5,\r\n";
    write_text_file(path, HEADER + rows);
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].x, 1e308);
    EXPECT_EQ(read[0].y, 12.345678);
    EXPECT_EQ(read[1].x, 0.0);  // no number: at the origin, as before
    EXPECT_EQ(read[2].x, 7.0);
    EXPECT_EQ(read[3].x, 12.5);

    add_mark(path, mark_on("new.fits", 5, 6));
    EXPECT_EQ(read_text_file(path),
              HEADER + rows + "2026-12-21T19:30:05Z,new.fits,M51,t.fits,5.00,6.00,1250,,\r\n");

    // Removing one row leaves the others' text as it was.
    std::vector<suspect_mark> marks;
    ASSERT_EQ(suspects_change(
                  path, [](std::vector<suspect_mark>& kept) { kept.erase(kept.begin() + 1); }, output_guard{}, marks, error),
              suspects_change_result::changed)
        << error;
    std::string without_second = rows;
    without_second.erase(without_second.find("2026-12-20T22:01"), rows.find("2026-12-20T22:02") - rows.find("2026-12-20T22:01"));
    EXPECT_EQ(read_text_file(path),
              HEADER + without_second + "2026-12-21T19:30:05Z,new.fits,M51,t.fits,5.00,6.00,1250,,\r\n");

    // A coordinate the program changes is written anew, not as the old text.
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    read[0].x = 3.0;
    ASSERT_TRUE(suspects_write(path, read, output_guard{}, error)) << error;
    EXPECT_NE(read_text_file(path).find("t.fits,3.00,12.345678,"), std::string::npos) << read_text_file(path);
}

// Two processes marking at once, 100 marks each: all 200 are kept.
TEST_F(suspects_file, two_processes_marking_at_once_keep_every_mark) {
    constexpr int MARKS_EACH = 100;
    pid_t children[2];
    for (int n = 0; n < 2; ++n) {
        children[n] = fork();
        ASSERT_GE(children[n], 0);
        if (children[n] == 0) {
            for (int i = 0; i < MARKS_EACH; ++i) {
                std::vector<suspect_mark> marks;
                std::string why;
                const suspect_mark mark = mark_on("window" + std::to_string(n) + ".fits", i, n);
                if (suspects_change(path, [&](std::vector<suspect_mark>& kept) { kept.push_back(mark); }, output_guard{}, marks,
                                    why) != suspects_change_result::changed) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    ASSERT_EQ(read.size(), 2u * MARKS_EACH);
    for (int n = 0; n < 2; ++n) {
        for (int i = 0; i < MARKS_EACH; ++i) {
            const std::string subject = "window" + std::to_string(n) + ".fits";
            EXPECT_EQ(std::count_if(read.begin(), read.end(),
                                    [&](const suspect_mark& m) { return m.subject == subject && m.x == i; }),
                      1)
                << subject << " " << i;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() / ".suspects.csv.lock"));
}

TEST_F(suspects_file, a_file_too_large_or_beyond_the_memory_left_is_refused_with_the_reason) {
    // Beyond the limit (a sparse file: no disk taken).
    write_text_file(path, HEADER);
    std::filesystem::resize_file(path, 150 * 1024 * 1024);
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_EQ(error, "it is 150.0 MB, more than the 100 MB a suspects file may hold");
    std::filesystem::resize_file(path, SUSPECTS_FILE_MOST_BYTES + 1);
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_EQ(error.rfind("it is ", 0), 0u) << error;
    std::vector<suspect_mark> marks;
    EXPECT_EQ(suspects_change(path, [](std::vector<suspect_mark>& kept) { kept.clear(); }, output_guard{}, marks, error),
              suspects_change_result::unreadable);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(SUSPECTS_FILE_MOST_BYTES + 1));

    // Within it, but more than the memory left can hold.
    std::vector<suspect_mark> many(30000, mark_on("a.fits", 1, 2));
    ASSERT_TRUE(suspects_write(path, many, output_guard{}, error)) << error;
    const std::string kept = read_text_file(path);
    allocation_failures::limit_growth(64 * 1024, 1024 * 1024);
    const bool was_read = suspects_read(path, read, error);
    const suspects_change_result changed =
        suspects_change(path, [](std::vector<suspect_mark>& all) { all.clear(); }, output_guard{}, marks, error);
    allocation_failures::lift();
    EXPECT_FALSE(was_read);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(changed, suspects_change_result::unreadable);
    EXPECT_EQ(error.rfind("there is not enough memory to read its ", 0), 0u) << error;
    EXPECT_EQ(read_text_file(path), kept);
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    EXPECT_EQ(read.size(), many.size());
}

// Fields that begin like a formula are written as text and read back as
// they were; numbers stay numbers.
TEST_F(suspects_file, texts_like_formulas_are_kept_as_text) {
    const std::vector<suspect_mark> marks = {
        {"=1+2", "=HYPERLINK(\"http://x\",\"y\").fits", "-M51", "@t.fits", -3.0, 4.0, "-12", "-0.5", "+cmd"},
        {"'=quoted", "\tx.fits", "'-", "''", 1.0, 2.0, "blank", "", ""}};
    ASSERT_TRUE(suspects_write(path, marks, output_guard{}, error)) << error;
    const std::string text = read_text_file(path);
    EXPECT_NE(text.find("\r\n'=1+2,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\").fits\",'-M51,'@t.fits,-3.00,4.00,-12,-0.5,'+cmd\r\n"),
              std::string::npos)
        << text;
    ASSERT_TRUE(suspects_read(path, read, error)) << error;
    EXPECT_EQ(read, marks);
    // Written back unchanged, not guarded twice.
    ASSERT_TRUE(suspects_write(path, read, output_guard{}, error)) << error;
    EXPECT_EQ(read_text_file(path), text);
}

// The file is written only where the guard lets it: a suspects file that is
// a link out of the output folder keeps the file it leads to.
TEST(suspects_file_output, a_link_out_of_the_output_folder_is_refused) {
    temp_folder folder;
    std::filesystem::create_directories(folder.path() / "out");
    write_text_file(folder.path() / "victim.txt", "victim");
    std::filesystem::create_symlink(folder.path() / "victim.txt", folder.path() / "out" / SUSPECTS_FILE);
    output_guard guard;
    guard.output_folder = folder.slash() + "out";
    std::string error;
    EXPECT_FALSE(suspects_write(folder.slash() + "out/" + SUSPECTS_FILE, some_marks(), guard, error));
    EXPECT_NE(error.find("it leads outside"), std::string::npos) << error;
    EXPECT_EQ(read_text_file(folder.path() / "victim.txt"), "victim");
}

}  // namespace
