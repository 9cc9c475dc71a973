// SPDX-License-Identifier: GPL-3.0-or-later
// Where start-up finds tarvelox.config: the working folder, then
// XDG_CONFIG_HOME/tarvelox/ (HOME/.config/tarvelox/ when it is unset, empty
// or relative), else nowhere, with the folder where one may be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/config_location.h"
#include "support/temp_folder.h"

namespace {

// Runs locate_configuration over a table of file layouts and variable values, then
// write_user_configuration against real folders. A table row is laid out below a fresh temporary
// root, with a leading '@' in its values replaced by that root. The lookup then runs from the
// root's work folder, and both the place and the user folder it reports are compared. The two
// variables go in as arguments, not through the process environment. The writing tests check the
// text, the permissions, the read-back through configure and the refusals.
struct location_case {
    const char* name;
    std::vector<std::string> files;      // made below the temporary root; a name ending in '/' is a folder
    std::optional<std::string> xdg;      // XDG_CONFIG_HOME; "@" stands for the root
    std::optional<std::string> home;     // HOME, the same
    configuration_place place;
    std::string folder;                  // the user folder expected, "@" for the root
};

const std::string WORK_CONFIG = "work/tarvelox.config";
const std::string XDG_CONFIG = "xdg/tarvelox/tarvelox.config";
const std::string HOME_CONFIG = "home/.config/tarvelox/tarvelox.config";

// The user folder is expected even when nothing is found or the working folder wins, since it also
// says where a file may be written. It ends in one slash whether the variable did or not: "@/xdg"
// and "@/xdg/" both give "@/xdg/tarvelox/". The relative rows put a file at work/xdg/tarvelox/,
// just where "xdg" would lead from the working folder, so a lookup that followed it would be
// caught.
const location_case CASES[] = {
    {"working_folder_first", {WORK_CONFIG, XDG_CONFIG}, "@/xdg", "@/home", configuration_place::working_folder,
     "@/xdg/tarvelox/"},
    {"working_folder_alone", {WORK_CONFIG}, "@/xdg", "@/home", configuration_place::working_folder, "@/xdg/tarvelox/"},
    {"a_folder_of_the_name_is_the_working_folders", {"work/tarvelox.config/", XDG_CONFIG}, "@/xdg", "@/home",
     configuration_place::working_folder, "@/xdg/tarvelox/"},
    {"xdg_folder_next", {XDG_CONFIG, HOME_CONFIG}, "@/xdg", "@/home", configuration_place::user_folder,
     "@/xdg/tarvelox/"},
    {"xdg_folder_with_a_slash", {XDG_CONFIG}, "@/xdg/", "@/home", configuration_place::user_folder,
     "@/xdg/tarvelox/"},
    {"xdg_set_is_not_home", {HOME_CONFIG}, "@/xdg", "@/home", configuration_place::none, "@/xdg/tarvelox/"},
    {"none_anywhere", {}, "@/xdg", "@/home", configuration_place::none, "@/xdg/tarvelox/"},
    {"xdg_unset_takes_home_config", {HOME_CONFIG}, std::nullopt, "@/home", configuration_place::user_folder,
     "@/home/.config/tarvelox/"},
    {"xdg_empty_takes_home_config", {HOME_CONFIG}, "", "@/home", configuration_place::user_folder,
     "@/home/.config/tarvelox/"},
    {"xdg_relative_is_ignored", {"work/xdg/tarvelox/tarvelox.config", HOME_CONFIG}, "xdg", "@/home",
     configuration_place::user_folder, "@/home/.config/tarvelox/"},
    {"xdg_relative_and_no_home_config", {"work/xdg/tarvelox/tarvelox.config"}, "xdg", "@/home",
     configuration_place::none, "@/home/.config/tarvelox/"},
    {"no_folder_at_all", {}, std::nullopt, std::nullopt, configuration_place::none, ""},
    {"empty_home_is_no_folder", {}, "relative", "", configuration_place::none, ""},
};

// With root "/tmp/r", "@/xdg" becomes "/tmp/r/xdg". Text without the '@', such as "xdg" or "",
// passes unchanged, so relative and empty values reach the lookup as they are. The empty test must
// come before text[0] is compared.
std::string rooted(const std::string& text, const std::string& root) {
    return !text.empty() && text[0] == '@' ? root + text.substr(1) : text;
}

class config_location : public testing::TestWithParam<location_case> {};

TEST_P(config_location, looks_in_the_working_folder_then_the_users) {
    const location_case& c = GetParam();
    temp_folder root;
    // Made for every row, because the lookup runs from here even when the row puts no file in it.
    std::filesystem::create_directories(root.path() / "work");
    for (const std::string& file : c.files) {
        if (file.back() == '/') {
            std::filesystem::create_directories(root.path() / file);
        } else {
            std::filesystem::create_directories((root.path() / file).parent_path());
            write_text_file(root.path() / file, "a configuration\n");
        }
    }
    const std::string base = root.path().string();
    // Keeps unset apart from empty: nullopt ends as a null pointer, "" as a pointer to an empty
    // string. These locals own the characters passed below, so they must outlive the call.
    const std::optional<std::string> xdg = c.xdg ? std::optional(rooted(*c.xdg, base)) : std::nullopt;
    const std::optional<std::string> home = c.home ? std::optional(rooted(*c.home, base)) : std::nullopt;
    // Declared after root, so it is destroyed before the temporary folder is.
    working_folder inside(root.path() / "work");
    const configuration_location location =
        locate_configuration(xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
    EXPECT_EQ(location.place, c.place);
    EXPECT_EQ(location.user_folder, rooted(c.folder, base));
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(core, config_location, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<location_case>& info) { return info.param.name; });

TEST(config_location, a_broken_link_of_the_name_counts_as_there) {
    temp_folder root;
    // The target "gone" is never made. A check that follows links would report no file here, and
    // the place would not be working_folder.
    std::filesystem::create_symlink(root.path() / "gone", root.path() / "tarvelox.config");
    working_folder inside(root.path());
    EXPECT_EQ(locate_configuration(nullptr, root.path().c_str()).place, configuration_place::working_folder);
}

}  // namespace

namespace {

TEST(user_configuration, is_written_canonical_in_a_new_private_folder_and_read_back) {
    temp_folder root;
    const std::filesystem::path folder = root.path() / "config" / "tarvelox";
    std::string error;
    // Neither "config" nor "tarvelox" exists yet, so both levels have to be created. The first
    // path is passed without its final slash and is expected back with one; the second already has
    // it and must not gain another.
    ASSERT_TRUE(write_user_configuration(folder.string(), root.slash() + "images", root.slash() + "out/", error))
        << error;
    EXPECT_EQ(read_text_file(folder / "tarvelox.config"),
              canonical_config_text(root.slash() + "images/", root.slash() + "out/"));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

    // configure is given no path, so the new file's folder is made the working folder first.
    working_folder inside(folder);
    tarvelox_settings settings;
    int status = 0;
    configure(settings, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(settings.fits_path, root.slash() + "images/");
    EXPECT_EQ(settings.jpeg_path, root.slash() + "out/");
}

TEST(user_configuration, never_replaces_one_and_says_why_nothing_was_written) {
    temp_folder root;
    write_text_file(root.path() / "tarvelox.config", "the user's own\n");
    write_text_file(root.path() / "file", "not a folder\n");
    struct refusal {
        std::string folder;
        std::string says;
    };
    // The first folder already holds a configuration; the second would lie below a regular file,
    // so it cannot be created.
    for (const refusal& r : {refusal{root.slash(), "exists already"}, refusal{root.slash() + "file/tarvelox", "file"}}) {
        // Fresh for each refusal, so the first message cannot satisfy the second check.
        std::string error;
        EXPECT_FALSE(write_user_configuration(r.folder, "/images/", "/out/", error)) << r.folder;
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    EXPECT_EQ(read_text_file(root.path() / "tarvelox.config"), "the user's own\n");
}

}  // namespace
