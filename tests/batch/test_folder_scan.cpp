// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/filelist.h"
#include "batch/folder_scan.h"
#include "core/config.h"
#include "core/log.h"
#include "support/batch_observations.h"
#include "support/real_observations.h"
#include "support/temp_folder.h"
#include "support/tiff_fixture.h"

namespace {

namespace fs = std::filesystem;

// Scans small folder trees built for each test and checks which files end up in the circular list,
// in what order, and what is logged. The tests write files under images, call append one or more
// times on the same list, often sort it, then compare filenames() and warnings(). Names in the
// list are relative to reading.fits_path, while the log goes to a separate working folder, so it
// does not turn up among the files scanned. Configuration is reset before and after each test, so
// settings do not leak from one to the next.
class folder_scan : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        // The path keeps its closing separator because names are put straight after it, as the
        // expected messages below do with fits_path + name.
        reading.fits_path = images.slash();
        here.emplace(work.path());
    }
    void TearDown() override { config_reset(); }

    // Head and count are both updated by the call, so repeated calls extend one list and keep the
    // order of the calls until it is sorted.
    void append(const std::string& name) { filelist_append(list.head, name.c_str(), list.count, reading); }

    // File names from head, with a check that numbers run 1 to count.
    std::vector<std::string> filenames() const {
        std::vector<std::string> names;
        const filelist_entry* entry = list.head;
        // The walk is bounded by count, since a circular list has no null next to stop at. With a
        // count of 0 the null head is not followed.
        for (int i = 0; i < list.count; ++i, entry = entry->next) {
            // This also holds after filelist_sort, so sorting has to renumber the entries and not
            // just relink them.
            EXPECT_EQ(entry->number, i + 1);
            names.push_back(entry->filename);
        }
        if (list.count > 0) {
            EXPECT_EQ(entry, list.head) << "the circle is not closed";
        }
        return names;
    }

    // The log is read afresh on each call and grows during a test, so a second call also returns
    // the earlier warnings unless the file was removed in between.
    std::vector<std::string> warnings() const { return logged_warnings(work.path()); }

    temp_folder images;  // the folder names are relative to
    import_settings reading;
    temp_folder work;    // the working folder, where tarvelox.log goes
    // Declared after work and so destroyed before it: the working folder is given up while work
    // still exists.
    std::optional<working_folder> here;
    batch_list list;
};

TEST_F(folder_scan, tree_gives_the_readable_files_in_ascending_observation_time) {
    struct fixture_file {
        const char* name;
        const char* object;
        const char* date_obs;  // null: an unreadable file
    };
    // Name order and observation order differ on purpose.
    const fixture_file files[] = {
        {"a.fit", "NGC 1234", "2005-11-03T01:00:00"},
        {"z.fits", "M 51", "2005-11-01T23:59:59"},
        {"broken.fit", nullptr, nullptr},
        {"night1/a.fit", "IC 342", "2005-11-02T00:00:01"},
        {"night1/b.fit", "ngc1234", "2004-01-01T00:00:00"},
        {"night1/c.fit", "M51", "2005-11-01T23:59:58"},
        {"night1/notes.txt", nullptr, nullptr},
        {"night2/a.fit", "UGC 5", "2006-01-01T00:00:00"},
        {"night2/b.fit", "NGC 1", "2005-11-02T00:00:00"},
        {"night2/c.fit", "NGC 2", "2005-12-31T12:00:00"},
    };
    // A null object marks the files written as unreadable; the other eight become FITS files with
    // OBJECT and DATE-OBS values from the table.
    for (const fixture_file& file : files) {
        if (file.object == nullptr) {
            write_unreadable_file(images.path() / file.name);
        } else {
            write_observation_fits(images.path() / file.name, file.object, file.date_obs);
        }
    }
    // The empty name stands for the fits_path folder itself, so the whole tree below it is
    // scanned.
    append("");
    filelist_sort(&list);

    // Date decides first, then time: night1/c.fit at 23:59:58 comes one second before z.fits, and
    // both come before night2/b.fit at 00:00:00 of the next day, whose time alone would put it
    // first.
    const std::vector<std::string> expected = {"night1/b.fit", "night1/c.fit", "z.fits",       "night2/b.fit",
                                               "night1/a.fit", "a.fit",        "night2/c.fit", "night2/a.fit"};
    EXPECT_EQ(filenames(), expected);
    const filelist_entry* first = list.head;
    // The identifier is the object name in capitals without spaces, so "ngc1234" gives NGC1234.
    // The date code holds year, month and day as one number, 2004-01-01 giving 20040101, and
    // midnight has time code 0.
    EXPECT_EQ(first->identifier, "NGC1234");
    EXPECT_EQ(first->date_code, 20040101);
    EXPECT_EQ(first->time_code, 0);
    // In the circle the entry before the head is the last one, here the observation of 2006.
    EXPECT_EQ(first->prev->identifier, "UGC5");
    EXPECT_EQ(first->prev->time_code, 0);
    // The files left out are named.
    std::vector<std::string> logged = warnings();
    // One warning for broken.fit and one for night1/notes.txt: in a folder scan the text file is
    // tried as an image too.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "*** WARNING: filelist_append NULL image identifier returned.\n"),
              2);
    const std::string log = read_text_file(work.path() / "tarvelox.log");
    // The reason lines do not begin with the warning mark, so they are looked for in the whole log
    // text.
    for (const char* name : {"broken.fit", "night1/notes.txt"}) {
        const std::string reason =
            "  (file " + reading.fits_path + name + ": not read as an image, left out of the list)\n";
        EXPECT_NE(log.find(reason), std::string::npos) << name;
    }
}

TEST_F(folder_scan, a_folder_named_with_its_closing_separator_gives_single_separators) {
    fs::create_directories(images.path() / "night1");
    write_observation_fits(images.path() / "night1/a.fit", "NGC 1", "2005-11-03T01:00:00");
    append("night1/");
    EXPECT_EQ(filenames(), std::vector<std::string>{"night1/a.fit"});
}

TEST_F(folder_scan, empty_folder_adds_nothing_and_says_nothing) {
    fs::create_directory(images.path() / "empty");
    append("empty");
    EXPECT_EQ(list.count, 0);
    // A count of 0 goes with a null head, the state the list started in.
    EXPECT_EQ(list.head, nullptr);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(folder_scan, single_files_keep_their_order_on_equal_codes_and_jpegs_come_first) {
    write_observation_fits(images.path() / "a.fit", "NGC 1", "2005-11-01T10:00:00");
    write_observation_fits(images.path() / "b.fit", "NGC 2", "2005-11-01T10:00:00");
    write_observation_fits(images.path() / "early.fit", "NGC 3", "2005-11-01T09:59:59");
    write_text_file(images.path() / "ngc7_v.jpg", "");  // a JPEG is taken on its name alone
    // b.fit is added before a.fit on purpose. Both have the same date and time, so a sort that
    // fell back on names or did not keep the order of equal entries would show in the result.
    for (const char* name : {"b.fit", "a.fit", "early.fit", "ngc7_v.jpg"}) append(name);
    filelist_sort(&list);
    EXPECT_EQ(filenames(), (std::vector<std::string>{"ngc7_v.jpg", "early.fit", "b.fit", "a.fit"}));
    // The JPEG gets its identifier from the file name, ngc7_v.jpg giving NGC7. It has no
    // observation date, and the code -1 is below any real date, which puts it at the head.
    EXPECT_EQ(list.head->identifier, "NGC7");
    EXPECT_EQ(list.head->date_code, -1);
}

// TIFF and raw files are found by their extensions in any case, named by
// their file names and ordered by their DateTime and the camera's clock
// among the FITS files; one that cannot be read is left out with a reason.
TEST_F(folder_scan, tiff_and_camera_raw_files_are_taken_in_observation_order) {
    tiff_fixture tiff;
    tiff.width = 24;
    tiff.height = 24;
    // One value for each pixel, so the count has to follow width times height.
    tiff.values.assign(24 * 24, 500.0);
    tiff.date_time = "2005:11:01 10:00:02";
    write_tiff_fixture((images.path() / "ngc11_r.TIF").string(), tiff);
    tiff.date_time = "2005:11:01 09:00:00";
    write_tiff_fixture((images.path() / "ngc12.tiff").string(), tiff);
    write_dng_fixture((images.path() / "IC13.DNG").string(), 24, 24, std::vector<std::uint16_t>(24 * 24, 700),
                      "2005:11:01 10:00:01");
    write_observation_fits(images.path() / "m.fit", "NGC 14", "2005-11-01T10:00:00");
    write_text_file(images.path() / "broken.nef", "no raw frame here");
    write_text_file(images.path() / "notes.txt", "seeing 2 arcsec");
    std::vector<scan_skip> skipped;
    // This form also collects the files left out, each with its reason, in skipped.
    filelist_append(list.head, "", list.count, reading, skipped);
    filelist_sort(&list);
    // By time: 09:00:00, 10:00:00, 10:00:01, 10:00:02. The one-second steps interleave FITS, DNG
    // and TIFF, so grouping by file type would fail here.
    EXPECT_EQ(filenames(), (std::vector<std::string>{"ngc12.tiff", "m.fit", "IC13.DNG", "ngc11_r.TIF"}));
    std::vector<std::string> identifiers;
    // Ends after four identifiers, because next leads round the circle and does not become null.
    for (const filelist_entry* e = list.head; identifiers.size() < 4; e = e->next) identifiers.push_back(e->identifier);
    EXPECT_EQ(identifiers, (std::vector<std::string>{"NGC12", "NGC14", "IC13", "NGC11"}));
    // Just broken.nef is handed back. notes.txt is kept out of the list as well, but is not
    // reported among the skipped files.
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].name, "broken.nef");
    EXPECT_EQ(skipped[0].reason, "it cannot be read as an image");
}

TEST_F(folder_scan, names_that_cannot_be_scanned_are_each_warned_twice) {
    // 1100 characters are over the 1024 limit even before fits_path is added.
    const std::string too_long(1100, 'x');
    append(too_long);
    const std::string long_warning =
        "*** WARNING: Filename " + reading.fits_path + too_long + " exceeds maximum length ***\n";
    EXPECT_EQ(warnings(), std::vector<std::string>(2, long_warning));

    // The log is closed before its file is removed, so that the next warnings go to a new file and
    // the second comparison sees just those about the missing folder.
    log_close_for_tests();
    fs::remove(work.path() / "tarvelox.log");
    append("missing/folder");
    const std::string path = images.path().string() + "/missing/folder";
    // Both steps report the failure: first the test whether the name is a folder, then the append
    // that was to list its contents.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "*** WARNING: filelist_directorytest() could not open " + path + " ***\n",
                              "*** WARNING: filelist_append() could not open " + path + "/* ***\n",
                          }));
    EXPECT_EQ(list.count, 0);
}

TEST_F(folder_scan, warnings_are_silent_when_switched_off) {
    reading.warnings = false;
    write_unreadable_file(images.path() / "broken.fit");
    // Together with the over-long name below, this covers three failures that are otherwise
    // logged: an unreadable file, a missing name and a name beyond the limit.
    for (const char* name : {"broken.fit", "missing"}) append(name);
    append(std::string(1100, 'x'));
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(folder_scan, an_over_long_entry_is_left_out_and_the_rest_of_its_folder_is_scanned) {
    // Four levels of 200 characters: a relative folder name of 803 characters.
    std::string deep;
    // The length is spread over four folders because file systems commonly allow no more than 255
    // bytes for one name. Four times 200 plus three separators gives 803.
    for (char level : {'p', 'q', 'r', 's'}) deep += (deep.empty() ? "" : "/") + std::string(200, level);
    const std::string long_entry = std::string(230, 'a') + ".fit";  // 803 + 234 + 2 > 1024
    write_unreadable_file(images.path() / deep / long_entry);       // never offered to the reader
    write_observation_fits(images.path() / deep / "b.fit", "NGC 2", "2005-01-02T00:00:00");
    write_observation_fits(images.path() / "top.fit", "NGC 3", "2005-01-03T00:00:00");
    append("");
    // b.fit in the same deep folder still fits, with 803 + 5 + 2 = 810, so one entry that is too
    // long must not end the scan of its folder.
    EXPECT_EQ(filenames(), (std::vector<std::string>{deep + "/b.fit", "top.fit"}));
    // A single warning also proves that the long file was not opened: reading it would have added
    // the warning about a NULL identifier.
    EXPECT_EQ(warnings(), std::vector<std::string>{"*** WARNING: Filename exceeds maximum length ***\n"});
}

TEST_F(folder_scan, folder_links_are_followed_but_never_back_into_the_scan) {
    temp_folder elsewhere;
    write_observation_fits(elsewhere.path() / "far.fit", "NGC 9", "2005-01-09T00:00:00");
    write_observation_fits(images.path() / "run/a.fit", "NGC 1", "2005-01-01T00:00:00");
    write_observation_fits(images.path() / "run/sub/b.fit", "NGC 2", "2005-01-02T00:00:00");
    fs::create_directory_symlink("../..", images.path() / "run/sub/up");        // back to FITS_PATH
    fs::create_directory_symlink(".", images.path() / "run/here");              // to its own folder
    fs::create_directory_symlink(elsewhere.path(), images.path() / "run/far");  // out of the tree
    append("");
    // The list is not sorted here, so this is the order of the scan itself: by name within a
    // folder, going down into each subfolder where its name comes. The link out of the tree is
    // followed, and its file is listed under the link's name.
    EXPECT_EQ(filenames(), (std::vector<std::string>{"run/a.fit", "run/far/far.fit", "run/sub/b.fit"}));
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "*** WARNING: filelist_append() skips run/here: it leads back into a folder being scanned ***\n",
                  "*** WARNING: filelist_append() skips run/sub/up: it leads back into a folder being scanned ***\n",
              }));
}

// Links that fan out without a loop reach one folder by many ways: each real
// folder is scanned once, so a deep fan-out ends at once and two links to
// one night list its files once, with one warning that says how many ways
// were skipped.
TEST_F(folder_scan, each_real_folder_is_scanned_once_however_many_links_lead_to_it) {
    write_observation_fits(images.path() / "night/a.fit", "NGC 1", "2005-01-01T00:00:00");
    fs::create_directory_symlink("night", images.path() / "link1");
    fs::create_directory_symlink("night", images.path() / "link2");
    // 30 levels of two links each to the next level: 2^30 ways to the bottom.
    fs::path level = images.path() / "fan";
    // Each round makes the next folder and two links to it, then steps down. The bottom lies at a
    // relative name of only 153 characters, so the length limit plays no part.
    for (int i = 0; i < 30; ++i) {
        fs::create_directories(level / "next");
        fs::create_directory_symlink("next", level / "a");
        fs::create_directory_symlink("next", level / "b");
        level /= "next";
    }
    write_observation_fits(level / "deep.fit", "NGC 2", "2005-01-02T00:00:00");
    append("");
    const std::vector<std::string> names = filenames();
    // Just the end of the name is compared, since the test leaves open by which of the ways, link
    // or real folder, the file is reached first.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with("a.fit"); }),
              1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with("deep.fit"); }),
              1);
    EXPECT_EQ(names.size(), 2u);
    // Asserted, not just expected, because the next check reads the first warning.
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("more ways to folders already scanned (links) were skipped"), std::string::npos)
        << warnings()[0];
}

TEST_F(folder_scan, pipes_and_names_with_control_characters_are_left_out) {
    write_observation_fits(images.path() / "a.fit", "NGC 1", "2005-01-01T00:00:00");
    write_observation_fits(images.path() / "bad\nname.fit", "NGC 2", "2005-01-02T00:00:00");
    ASSERT_EQ(mkfifo((images.path() / "pipe.fit").c_str(), 0600), 0);  // opening it would wait for a writer
    append("");
    EXPECT_EQ(filenames(), std::vector<std::string>{"a.fit"});
    // The line feed in the name is written as a question mark, so that a file name cannot break
    // its warning into two log lines.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "*** WARNING: filelist_append() skips " + reading.fits_path +
                                  "bad?name.fit: its name holds a control character ***\n",
                              "*** WARNING: filelist_append() skips " + reading.fits_path +
                                  "pipe.fit: it is not a regular file ***\n",
                          }));
}

TEST_F(folder_scan, an_empty_fits_path_means_the_working_folder) {
    // With no prefix, names are taken relative to the working folder, which SetUp has set to work.
    reading.fits_path.clear();
    write_observation_fits(work.path() / "night/a.fit", "NGC 1", "2005-01-01T00:00:00");
    append("night");
    EXPECT_EQ(filenames(), std::vector<std::string>{"night/a.fit"});
    EXPECT_EQ(filelist_directorytest("night", reading), 1);
    EXPECT_EQ(filelist_directorytest("night/a.fit", reading), 0);
}

TEST_F(folder_scan, directory_test_tells_folders_files_and_failures) {
    write_observation_fits(images.path() / "sub/a.fit", "NGC 1", "2005-01-01T00:00:00");
    struct test_case {
        const char* name;
        int expected;
    };
    // The results are 1 for a folder, 0 for a file and 2 for a failure. Outer and doubled
    // separators make no difference, the empty name is the fits_path folder, and a null name
    // counts as a failure.
    const test_case cases[] = {
        {"sub", 1}, {"/sub/", 1}, {"", 1}, {"sub/a.fit", 0}, {"sub//a.fit", 0}, {"none", 2}, {nullptr, 2},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(filelist_directorytest(c.name, reading), c.expected) << (c.name ? c.name : "null");
    EXPECT_EQ(filelist_directorytest(std::string(1100, 'x').c_str(), reading), 2);
}

// Real observations: a night pair of one field and a sequence of frames
// without OBJECT, scanned with their provenance notes beside them.
TEST_F(folder_scan, real_observations_come_out_in_observation_order) {
    fs::path real = real_observations_folder();
    if (real.empty() || !fs::exists(real / "pds110-lco-ogg") || !fs::exists(real / "m13-orion-seq")) {
        GTEST_SKIP() << "the real observations (../shared/data/real) are not here";
    }
    reading.fits_path = real.string() + "/";
    append("pds110-lco-ogg");
    // The folders are added against their time order, 2017 before 2013, so the sort has to work
    // across both calls.
    append("m13-orion-seq");
    filelist_sort(&list);

    // Every entry in observation order; the provenance notes fall out. The
    // compressed frame is left out of the comparison: where it sorts depends
    // on how its image extension is read.
    std::vector<std::string> uncompressed;
    const filelist_entry* entry = list.head;
    for (int i = 0; i < list.count; ++i, entry = entry->next) {
        SCOPED_TRACE(entry->filename);
        // The head is not compared with its prev, which is the last entry of the circle and so the
        // latest observation.
        if (i > 0) {
            const filelist_entry* before = entry->prev;
            EXPECT_TRUE(before->date_code < entry->date_code ||
                        (before->date_code == entry->date_code && before->time_code <= entry->time_code));
        }
        // Placed after the order check: compressed frames must still sort correctly, and are
        // exempt only from the comparison of names and identifiers.
        if (entry->filename.ends_with(".fz")) continue;
        uncompressed.push_back(entry->filename);
        if (entry->filename.rfind("pds110", 0) == 0) {
            EXPECT_EQ(entry->identifier, "PDS110");
        } else {
            EXPECT_EQ(entry->identifier, "");  // no OBJECT, and "M13" is no catalogue name
            EXPECT_EQ(entry->date_code, 20130505);
        }
    }
    const std::vector<std::string> expected = {
        "m13-orion-seq/M13_blue_0001.fits",
        "m13-orion-seq/M13_blue_0002.fits",
        "m13-orion-seq/M13_blue_0003.fits",
        "m13-orion-seq/M13_blue_0004.fits",
        "m13-orion-seq/M13_blue_0005.fits",
        "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
        "pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits",
    };
    EXPECT_EQ(uncompressed, expected);
}

}  // namespace
