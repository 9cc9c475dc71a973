// suspects.csv: marks written and read back whole, odd names included; a
// missing file holds no marks; a damaged one is refused with its reason; a
// failed write keeps the marks already kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "marks/suspects_file.h"
#include "platform/csv_reader.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

std::vector<suspect_mark> some_marks() {
    suspect_mark first{"Mon Dec 21 18:00:00 2026", "night/ngc7331.fits", "NGC7331", "old/ngc7331.fits", 1024.5,
                       1015.25, "4321", "339.266917", "34.415972"};
    suspect_mark second{"Mon Dec 21 18:01:00 2026", "odd, \"quoted\" name.fits", "M51", "", 3.0, 4.0, "blank", "",
                        ""};
    return {first, second};
}

TEST(suspects_file, marks_are_written_and_read_back_whole) {
    temp_folder folder;
    const std::string path = folder.slash() + SUSPECTS_FILE;
    std::string error;
    std::vector<suspect_mark> read;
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
    EXPECT_EQ((*records)[2][1], "odd, \"quoted\" name.fits");
}

TEST(suspects_file, a_damaged_file_is_refused_and_a_failed_write_keeps_the_old_marks) {
    temp_folder folder;
    const std::string path = folder.slash() + SUSPECTS_FILE;
    std::string error;
    std::vector<suspect_mark> read;
    write_text_file(path, "not,the,header\r\n");
    EXPECT_FALSE(suspects_read(path, read, error));
    EXPECT_NE(error.find("not a suspects file"), std::string::npos);

    ASSERT_TRUE(suspects_write(path, some_marks(), output_guard{}, error)) << error;
    const std::string kept = read_text_file(path);
    std::vector<suspect_mark> many(2000, some_marks()[0]);
    {
        file_size_limit limit(1000);
        EXPECT_FALSE(suspects_write(path, many, output_guard{}, error));
    }
    EXPECT_EQ(read_text_file(path), kept);
}

// The file is written only where the guard lets it: a suspects file that is
// a link out of the output folder keeps the file it leads to.
TEST(suspects_file, a_link_out_of_the_output_folder_is_refused) {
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
