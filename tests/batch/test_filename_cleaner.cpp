// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "batch/filename_cleaner.h"
#include "core/config.h"
#include "support/batch_observations.h"
#include "support/temp_folder.h"

namespace {

struct cleaner_case {
    const char* name;
    const char* cleaned;
};

class filename_cleaner : public testing::TestWithParam<cleaner_case> {};

// The in-place form works in a buffer of exactly the name's size, so that
// writing past it shows under the address sanitizer.
TEST_P(filename_cleaner, cleans_in_place_within_the_name) {
    const cleaner_case& c = GetParam();
    const std::size_t size = std::strlen(c.name) + 1;
    auto buffer = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), c.name, size);
    filelist_cleanfilename(buffer.get(), true);
    EXPECT_STREQ(buffer.get(), c.cleaned);

    std::string text = c.name;
    filelist_cleanfilename(text);
    EXPECT_EQ(text, c.cleaned);
}

// clang-format off
const cleaner_case cleaner_cases[] = {
    // A file URI with a line end: the "file:" word goes, the root stays.
    {"file:///C:/images/sub/x.fit\r\n",       "/C:/images/sub/x.fit"},
    {"file:///home/obs/images/run2/sn.fit",   "/home/obs/images/run2/sn.fit"},
    {"file:/home/obs/x.fit",                  "/home/obs/x.fit"},
    // Runs of separators fold; separators at the ends vanish, except the root.
    {"//a///b/",                              "/a/b"},
    {"a///b/",                                "a/b"},
    {"\\\\server\\share\\x.fit",              "/server/share/x.fit"},
    {"a\\b/\\c",                              "a/b/c"},
    {"///",                                   ""},
    {"file:",                                 ""},
    {"",                                      ""},
    // Only the first of several names separated by line ends survives.
    {"a/b\nc/d",                              "a/b"},
    {"a/b\x7f/c",                             "a/b"},
    // Control characters inside the first word are dropped.
    {"\r\nab\tc/d",                            "abc/d"},
    {"\x01/x",                                "/x"},
    // The whole first word goes when it begins with "file:", as often as it repeats.
    {"file:C:/images/x.fit",                  "/images/x.fit"},
    {"file:file:a/b",                         "/b"},
    {"file:/file:/x",                         "/x"},
    {"a/file:b",                              "a/file:b"},
    // Everything else passes unchanged: case, percent escapes, UTF-8 bytes.
    {"Night%201/SN.Fit",                      "Night%201/SN.Fit"},
    {"caf\xc3\xa9/\xe6\x98\x9f.fit",           "caf\xc3\xa9/\xe6\x98\x9f.fit"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(names, filename_cleaner, testing::ValuesIn(cleaner_cases));

TEST(filename_cleaner_words, cursor_stops_on_what_ends_a_word) {
    const char* text = "//ab/cd\nef";
    const char* cursor = text;
    EXPECT_EQ(filelist_cleanfilename_nextword(cursor, 1), "ab");
    EXPECT_EQ(cursor, text + 4);  // on the separator after "ab"
    EXPECT_EQ(filelist_cleanfilename_nextword(cursor, 0), "cd");
    EXPECT_EQ(cursor, text + 7);  // on the line feed
    EXPECT_EQ(filelist_cleanfilename_nextword(cursor, 0), std::nullopt);
    EXPECT_EQ(cursor, text + 7);
}

TEST(filename_cleaner_words, null_name_is_warned_about_only_when_warnings_are_on) {
    temp_folder work;
    for (int warnings : {0, 1}) {
        working_folder here(work.path());
        filelist_cleanfilename(static_cast<char*>(nullptr), warnings == 1);
        std::vector<std::string> expected;
        if (warnings == 1) expected.push_back("*** WARNING: filelist_cleanfilename called upon NULL filename.\n");
        EXPECT_EQ(logged_warnings(work.path()), expected);
    }
}

}  // namespace
