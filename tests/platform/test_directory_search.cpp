// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory_search.h"
#include "support/temp_folder.h"

namespace {

using entries = std::vector<std::pair<std::string, unsigned>>;

// Runs one search from its first entry to its end and keeps the entries in the order they came, so
// comparing the result checks the order as well. A pattern that finds nothing gives a null search
// and so an empty list.
entries all_entries(const std::string& pattern) {
    entries found;
    directory_entry entry;
    directory_search_ptr search = platform_find_first(pattern, entry);
    if (search == nullptr) return found;
    do {
        // The same entry is filled again by the next call, so its name and attributes are stored
        // before the loop goes on.
        found.emplace_back(entry.name, entry.attributes);
    } while (platform_find_next(*search, entry) == find_result::found);
    // The end stays the end.
    EXPECT_EQ(platform_find_next(*search, entry), find_result::no_more_entries);
    // Closing also sets the caller's pointer to null, which the next line checks.
    platform_find_close(search);
    EXPECT_EQ(search, nullptr);
    return found;
}

class directory_search_test : public testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directory(folder.path() / "sub");
        write_text_file(folder.path() / "b.fit", "b");
        write_text_file(folder.path() / "A.fit", "A");
        write_text_file(folder.path() / "\xc3\xa9.fit", "e");
        // The targets of the links are relative. They are resolved from the folder that holds the
        // link, so they work whatever the working folder of the test is.
        fs::create_directory_symlink("sub", folder.path() / "link_to_sub");
        fs::create_symlink("b.fit", folder.path() / "link_to_b");
        fs::create_symlink("missing", folder.path() / "dangling");
        // A fatal failure in SetUp keeps the test body from running, so no test compares against a
        // folder that lacks the pipe.
        ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    }
    temp_folder folder;
};

TEST_F(directory_search_test, lists_every_entry_of_a_folder_in_name_order_with_its_kind) {
    // The order is that of the bytes: "A" (0x41) comes before "b" (0x62), and the name starting
    // with 0xC3 comes last. A link has the kind of what it leads to, so link_to_sub counts as a
    // folder. The dangling link leads nowhere but is still listed, with no attribute.
    const entries expected = {
        {".", DIRECTORY_ATTRIBUTE},
        {"..", DIRECTORY_ATTRIBUTE},
        {"A.fit", 0},
        {"b.fit", 0},
        {"dangling", 0},
        {"link_to_b", 0},
        {"link_to_sub", DIRECTORY_ATTRIBUTE},
        {"pipe", DEVICE_ATTRIBUTE},
        {"sub", DIRECTORY_ATTRIBUTE},
        {"\xc3\xa9.fit", 0},
    };
    EXPECT_EQ(all_entries(folder.slash() + "*"), expected);
}

TEST_F(directory_search_test, star_alone_lists_the_working_folder) {
    // While this object lives, relative paths start in sub, so only.fit is created there. The
    // files of the outer folder must not show up in the list.
    working_folder here(folder.path() / "sub");
    write_text_file("only.fit", "x");
    const entries expected = {{".", DIRECTORY_ATTRIBUTE}, {"..", DIRECTORY_ATTRIBUTE}, {"only.fit", 0}};
    EXPECT_EQ(all_entries("*"), expected);
}

TEST_F(directory_search_test, an_exact_path_yields_its_one_entry) {
    struct exact_case {
        std::string path;
        entries expected;
    };
    const std::string base = folder.path().string();
    // The entry carries just the last part of the path, also when the path is the test folder
    // itself. A dangling link, listed by the star above, is not found by its exact path. A star
    // below a plain file finds nothing, as below a missing folder.
    const exact_case cases[] = {
        {base + "/sub", {{"sub", DIRECTORY_ATTRIBUTE}}},
        {base + "/b.fit", {{"b.fit", 0}}},
        {base + "/link_to_sub", {{"link_to_sub", DIRECTORY_ATTRIBUTE}}},
        {base + "/pipe", {{"pipe", DEVICE_ATTRIBUTE}}},
        {base, {{folder.path().filename().string(), DIRECTORY_ATTRIBUTE}}},
        {base + "/dangling", {}},
        {base + "/none", {}},
        {base + "/none/*", {}},
        {base + "/b.fit/*", {}},
        {"", {}},
    };
    for (const exact_case& c : cases) EXPECT_EQ(all_entries(c.path), c.expected) << c.path;
}

}  // namespace
