// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV writer: fields come back unchanged through an RFC 4180 reader, and
// a failed write or close is reported.
#include <gtest/gtest.h>

#include "platform/csv_writer.h"
#include "platform/csv_reader.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

// Each text is first checked by itself, then all of them go into a single record. A comma, quote
// or line end that escaped its field would shift the fields after it and show in the read back.
TEST(csv_writer, quotes_only_what_needs_it_and_every_field_reads_back) {
    struct field_case {
        std::string text;
        std::string written;
    };
    // A quote inside a field is doubled and the whole field is put in quotes, so a single quote is
    // written as four: one opens, two stand for the text, one closes.
    const std::vector<field_case> cases = {
        {"plain.fits", "plain.fits"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" padded ", "\" padded \""},
        {"\"", "\"\"\"\""},
    };
    std::vector<std::string> record;
    for (const field_case& c : cases) {
        EXPECT_EQ(csv_field(c.text), c.written) << c.text;
        record.push_back(c.text);
    }
    // The second record shows that the first one ends at its own CR LF and not at a line feed or
    // CR inside a field.
    const std::string text = csv_record(record) + csv_record({"second", "line"});
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto records = csv_read(text);
    ASSERT_TRUE(records.has_value()) << text;
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0], record);
    EXPECT_EQ((*records)[1], (std::vector<std::string>{"second", "line"}));
}

TEST(csv_writer, writes_a_file_and_reports_a_full_disk_and_a_missing_folder) {
    temp_folder folder;
    const std::string path = (folder.path() / "r.csv").string();
    {
        csv_file file(path);
        ASSERT_FALSE(file.failed());
        EXPECT_TRUE(file.write({"a", "b,c"}));
        EXPECT_TRUE(file.close());
    }
    // This content is also the earlier report that the full disk at the end of the test must leave
    // as it is.
    EXPECT_EQ(read_text_file(path), "a,\"b,c\"\r\n");

    // A file that can't be opened is told by failed(), and later calls to write and close return
    // false too.
    csv_file missing((folder.path() / "no/such/r.csv").string());
    EXPECT_TRUE(missing.failed());
    EXPECT_FALSE(missing.write({"a"}));
    EXPECT_FALSE(missing.close());

    // A device is no file to replace: refused at once.
    csv_file device("/dev/full");
    EXPECT_TRUE(device.failed());
    EXPECT_FALSE(device.close());

    // The disk fills up: the writes fail and the earlier report stays.
    {
        // Declared before the file, so the limit still holds while the file is destroyed.
        file_size_limit limit(64);
        csv_file full(path);
        ASSERT_FALSE(full.failed());
        // One record is 100 characters and CR LF, 102 bytes, so the first already goes past 64.
        // The loop ends at the first write that returns false, and after ten at the latest.
        for (int i = 0; i < 10 && full.write({std::string(100, 'x')}); ++i) {
        }
        EXPECT_TRUE(full.failed());
        EXPECT_FALSE(full.close());
    }
    // Checked after the block, so the destructor of the failed file has run too and must not have
    // replaced the report either.
    EXPECT_EQ(read_text_file(path), "a,\"b,c\"\r\n");
}

}  // namespace
