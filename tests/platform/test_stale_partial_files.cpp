// SPDX-License-Identifier: GPL-3.0-or-later
// The leftovers of killed writes: the next write of the same target removes
// its own old temporary files and nothing else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/replacing_file.h"
#include "platform/stale_partial_files.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Plants leftovers of many kinds beside a target, writes that target through replacing_file, and
// checks which leftovers are gone. The cases are a table of name, kind, age and expected fate;
// set_age backdates each entry so that no test has to wait. A second test calls the naming and
// removal functions directly and checks the pattern and the count returned.
enum class entry_kind { file, link, folder };

struct leftover_case {
    std::string name;
    entry_kind kind;
    bool old;  // last changed well before STALE_PARTIAL_AGE
    bool removed;
};

// Sets both access and modification time to age seconds before now. AT_SYMLINK_NOFOLLOW dates a
// link itself rather than the file it points at. The ASSERT leaves only this helper, so the
// calling test would run on after a failure.
void set_age(const fs::path& path, std::chrono::seconds age) {
    const std::time_t when = std::time(nullptr) - age.count();
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(stale_partial_files, a_write_removes_only_old_temporary_files_of_its_own_target) {
    // Five minutes on either side of the limit keep the time the test itself takes from moving an
    // entry across it.
    const std::chrono::seconds old = STALE_PARTIAL_AGE + std::chrono::minutes(5);
    const std::chrono::seconds recent = STALE_PARTIAL_AGE - std::chrono::minutes(5);
    // Each row that stays misses some condition for removal: the age, the target's exact name, the
    // leading dot, six letters or digits as the suffix, nothing after them, or being a regular
    // file. For example, "Ab3x" has four characters and "Ab-xZ9" has a dash.
    const std::vector<leftover_case> cases = {
        {".night.csv.partial-Ab3xZ9", entry_kind::file, true, true},
        {".night.csv.partial-000000", entry_kind::file, true, true},
        {".night.csv.partial-Qw12er", entry_kind::file, false, false},  // another writer's, now
        {".other.csv.partial-Ab3xZ9", entry_kind::file, true, false},   // another target's
        {".night.csv.partial-Ab3x", entry_kind::file, true, false},     // not a name mkstemp makes
        {".night.csv.partial-Ab3xZ9.keep", entry_kind::file, true, false},
        {".night.csv.partial-Ab-xZ9", entry_kind::file, true, false},
        {"night.csv.partial-Ab3xZ9", entry_kind::file, true, false},
        {".xnight.csv.partial-Ab3xZ9", entry_kind::file, true, false},
        {".night.csv.partial-Lnk123", entry_kind::link, true, false},
        {".night.csv.partial-Dir123", entry_kind::folder, true, false},
        {"night.csv.old", entry_kind::file, true, false},
    };
    temp_folder folder;
    write_text_file(folder.path() / "linked", "what a link points at");
    // The link's target is old as well, so the link cannot have been spared for pointing at
    // something recent.
    set_age(folder.path() / "linked", old);
    for (const leftover_case& c : cases) {
        const fs::path path = folder.path() / c.name;
        if (c.kind == entry_kind::file) write_text_file(path, "left over");
        if (c.kind == entry_kind::link) fs::create_symlink(folder.path() / "linked", path);
        if (c.kind == entry_kind::folder) fs::create_directory(path);
        // Comes after the entry is made, since making it sets its times to now.
        set_age(path, c.old ? old : recent);
    }

    replacing_file output;
    ASSERT_TRUE(output.open((folder.path() / "night.csv").string())) << output.error();
    ASSERT_NE(output.stream(), nullptr);
    std::fputs("subject\r\n", output.stream());
    ASSERT_TRUE(output.commit()) << output.error();

    for (const leftover_case& c : cases) {
        // symlink_status looks at the link itself; following it would report on "linked" instead
        // and miss a removed or kept link.
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder.path() / c.name)), c.removed) << c.name;
    }
    EXPECT_TRUE(fs::exists(folder.path() / "linked"));
    EXPECT_EQ(read_text_file(folder.path() / "night.csv"), "subject\r\n");
}

TEST(stale_partial_files, the_pattern_names_the_target_hidden_beside_it) {
    EXPECT_EQ(partial_file_pattern("/data/out", "a b.fits"), "/data/out/.a b.fits.partial-XXXXXX");
    temp_folder folder;
    write_text_file(folder.path() / ".a b.fits.partial-zz99ZZ", "left over");
    set_age(folder.path() / ".a b.fits.partial-zz99ZZ", STALE_PARTIAL_AGE + std::chrono::minutes(1));
    // The count tells what was removed: one the first time, none once it is gone, and none,
    // without failing, for a folder that does not exist.
    EXPECT_EQ(remove_stale_partial_files(folder.path().string(), "a b.fits"), 1);
    EXPECT_EQ(remove_stale_partial_files(folder.path().string(), "a b.fits"), 0);
    EXPECT_EQ(remove_stale_partial_files((folder.path() / "missing").string(), "a b.fits"), 0);
}

}  // namespace
