// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader: every way a record can end gives the same records (the
// last one kept whether or not a line end follows it, also when it ends in
// an empty field), and text that is not comma-separated is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/csv_reader.h"

namespace {

using records = csv_records;

// Both tables of this file use this type. The refused texts leave expected empty and their test
// never compares it.
struct reading_case {
    const char* what;
    std::string text;
    records expected;
};

TEST(csv_reader, every_record_ending_keeps_the_last_record) {
    // A line end closes a record without opening another, so "a,b\r\n" gives one record, not two.
    // A comma does open another field: in "c," the field after it is empty but still counts, which
    // gives {"c", ""} even where the text stops there.
    const std::vector<reading_case> cases = {
        {"empty file", "", {}},
        {"header only, CR LF", "a,b\r\n", {{"a", "b"}}},
        {"header only, no line end", "a,b", {{"a", "b"}}},
        {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"no line end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"trailing comma, CR LF", "a,b\r\nc,\r\n", {{"a", "b"}, {"c", ""}}},
        {"trailing comma, no line end", "a,b\r\nc,", {{"a", "b"}, {"c", ""}}},
        {"two trailing commas, no line end", "a,b,c\r\nd,,", {{"a", "b", "c"}, {"d", "", ""}}},
        {"quoted last field, no line end", "a,b\r\nc,\"d,\r\ne\"", {{"a", "b"}, {"c", "d,\r\ne"}}},
        {"quoted empty last field, no line end", "a,b\r\nc,\"\"", {{"a", "b"}, {"c", ""}}},
        {"quoted last field, CR LF", "a,b\r\nc,\"d\"\"\"\r\n", {{"a", "b"}, {"c", "d\""}}},
        {"a row without RA/Dec, no line end", "t,s,o,p,1.00,2.00,5,,", {{"t", "s", "o", "p", "1.00", "2.00", "5", "", ""}}},
        {"an empty line is one empty field", "a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
    };
    for (const reading_case& c : cases) {
        const std::optional<records> read = csv_read(c.text);
        // An empty optional means the text was refused. The check has to stop the test here,
        // because the next line dereferences the result.
        ASSERT_TRUE(read.has_value()) << c.what;
        EXPECT_EQ(*read, c.expected) << c.what;
    }
}

TEST(csv_reader, text_that_is_not_comma_separated_is_refused) {
    const std::vector<reading_case> cases = {
        {"quote inside a bare field", "a,b\"c\r\n", {}},
        {"text after a closing quote", "\"a\"b,c\r\n", {}},
        {"unterminated quoted field", "a,\"b\r\n", {}},
        {"unterminated at the end", "a,\"", {}},
        {"CR without LF", "a,b\rc,d\r\n", {}},
        {"CR at the very end", "a,b\r", {}},
    };
    // Refusal is the absence of a value. It differs from the empty file in the test above, which
    // is read well and gives a value holding no records.
    for (const reading_case& c : cases) EXPECT_FALSE(csv_read(c.text).has_value()) << c.what;
}

TEST(csv_reader, the_cursor_gives_the_records_before_bad_text_and_then_says_it_failed) {
    // The quote before d is never closed, so the line end after it belongs to the field and the
    // text runs out inside the second record.
    csv_cursor cursor("a,b\r\nc,\"d\r\n");
    std::vector<std::string> record;
    ASSERT_TRUE(cursor.next(record));
    EXPECT_EQ(record, (std::vector<std::string>{"a", "b"}));
    // next() returns false both at the end of the text and on bad text. Only failed() tells the
    // two apart, so a caller has to ask it once the loop over the records is over.
    EXPECT_FALSE(cursor.next(record));
    EXPECT_TRUE(cursor.failed());
    EXPECT_FALSE(cursor.next(record));  // stays failed

    // The same two calls on good text: the last next() returns false here as well, but failed()
    // stays false.
    csv_cursor clean("a");
    ASSERT_TRUE(clean.next(record));
    EXPECT_FALSE(clean.next(record));
    EXPECT_FALSE(clean.failed());
}

}  // namespace
