// SPDX-License-Identifier: GPL-3.0-or-later
// Files, settings, names and folders that a user can hand the program, each
// with what the user sees: the error message, the status, a null image, the
// entries that make it into a list. The program carries on after each one
// (the next good file reads normally). Cases that the module suites already
// hold (tests/image, tests/core, tests/batch) are not repeated here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fitsio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "batch/filelist.h"
#include "batch/filename_cleaner.h"
#include "batch/folder_scan.h"
#include "core/config.h"
#include "core/log.h"
#include "image/import.h"
#include "support/permission_checks.h"
#include "support/batch_observations.h"
#include "support/fits_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/reason_line.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test has its own FITS_PATH folder and working folder (tarvelox.log).
class bad_input : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        reading.fits_path = images.slash();
        reading.verbose = false;
        here.emplace(work.path());
    }
    void TearDown() override { config_reset(); }
    std::string image(const std::string& name) const { return images.slash() + name; }

    import_settings reading;

    // A good image after a bad one still reads: nothing was left behind.
    void expect_next_good_file_reads() {
        write_fits_fixture(image("good.fits"), {2, 2, USHORT_IMG, {10, 20, 30, 40}, {}, {}});
        image_ptr good = import_fits("good.fits", reading);
        ASSERT_TRUE(good);
        EXPECT_EQ(good->pixels, (std::vector<std::int32_t>{10, 20, 30, 40}));
    }

    temp_folder images;
    temp_folder work;
    std::optional<working_folder> here;
    error_recorder errors;
};

std::string good_fits_bytes(const std::string& scratch) {
    write_fits_fixture(scratch, {16, 16, USHORT_IMG, std::vector<double>(256, 300.0), {{"OBJECT", "NGC 7331"}}, {}});
    return read_text_file(scratch);
}

std::string gzip_bytes(const std::string& plain_file) {
    const std::string command = "gzip -c -n '" + plain_file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string bytes;
    if (pipe == nullptr) return bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
    pclose(pipe);
    return bytes;
}

// ---- FITS files that cannot be read ----------------------------------------

struct refused_fits_case {
    std::string name;
    std::string file_name;
    std::function<void(const std::string& path)> make;
    std::string message;
};

void PrintTo(const refused_fits_case& c, std::ostream* out) { *out << c.name; }

class refused_fits : public bad_input, public testing::WithParamInterface<refused_fits_case> {};

TEST_P(refused_fits, report_one_error_give_null_and_peek_nothing) {
    GetParam().make(image(GetParam().file_name));
    EXPECT_EQ(import_fits(GetParam().file_name.c_str(), reading), nullptr);
    EXPECT_EQ(without_reason_lines(errors.messages()), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(fits_object_peek(GetParam().file_name.c_str(), reading, nullptr, nullptr), std::nullopt);
    expect_next_good_file_reads();
}

// The open failure's first line: the status, and the library's words for it.
std::string open_failure(int status) {
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    return "import_fits: fits_open_image failure. Returned status " + std::to_string(status) + " (" + text +
           "). Fatal error.\n";
}

INSTANTIATE_TEST_SUITE_P(
    robustness, refused_fits,
    testing::Values(
        refused_fits_case{"cut_inside_the_header", "cut.fits",
                          [](const std::string& p) { write_text_file(p, good_fits_bytes(p).substr(0, 1000)); },
                          open_failure(READ_ERROR)},
        refused_fits_case{"empty_file", "empty.fits", [](const std::string& p) { write_text_file(p, ""); },
                          open_failure(END_OF_FILE)},
        // Not a file to read: refused before the library opens it (a FIFO
        // would make the open wait for ever for a writer).
        refused_fits_case{"folder_named_fits", "folder.fits", [](const std::string& p) { fs::create_directory(p); },
                          open_failure(FILE_NOT_OPENED)},
        refused_fits_case{"fifo_named_fits", "fifo.fits", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
                          open_failure(FILE_NOT_OPENED)},
        refused_fits_case{"text_named_fits", "notes.fits",
                          [](const std::string& p) { write_text_file(p, "SIMPLE = T\nthis is not FITS\n"); },
                          open_failure(READ_ERROR)}),
    [](const testing::TestParamInfo<refused_fits_case>& info) { return info.param.name; });

TEST_F(bad_input, all_nan_float_image_reads_as_blank_pixels_without_a_message) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    write_fits_fixture(image("nan.fits"), {3, 2, FLOAT_IMG, std::vector<double>(6, nan), {}, {}});
    image_ptr read = import_fits("nan.fits", reading);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, std::vector<std::int32_t>(6, BLANK_VALUE));
    EXPECT_EQ(read->minimum, 9999);
    EXPECT_EQ(read->maximum, -9999);
    EXPECT_TRUE(std::isnan(read->mean_excess));
    EXPECT_TRUE(errors.messages().empty());
}

// CFITSIO unpacks gzip-compressed files by itself: the image reads like the
// plain file, whatever the file is called.
TEST_F(bad_input, gzip_compressed_fits_reads_like_the_plain_file) {
    const std::string plain = good_fits_bytes(image("plain.fits"));
    const std::string packed = gzip_bytes(image("plain.fits"));
    ASSERT_GT(packed.size(), 2u) << "gzip is needed to make this fixture";
    for (const std::string name : {"packed.fits.gz", "packed.fits"}) {
        write_text_file(image(name), packed);
        image_ptr read = import_fits(name.c_str(), reading);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->width, 16);
        EXPECT_EQ(read->pixels, std::vector<std::int32_t>(256, 300));
        EXPECT_STREQ(read->object_name, "NGC 7331");
        EXPECT_EQ(fits_object_peek(name.c_str(), reading, nullptr, nullptr), std::optional<std::string>("NGC7331"));
    }
    EXPECT_TRUE(errors.messages().empty());
}

// ---- JPEG files ----------------------------------------------------------

jpeg_fixture noisy_picture(int width, int height) {
    jpeg_fixture picture{width, height, 3, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
    unsigned state = 12345;
    for (unsigned char& sample : picture.samples) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<unsigned char>(state >> 24);
    }
    return picture;
}

TEST_F(bad_input, zero_byte_jpg_is_reported_by_name) {
    write_text_file(image("empty.jpg"), "");
    EXPECT_EQ(import_fits("empty.jpg", reading), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"import_jpeg: Cannot decode " + image("empty.jpg") +
                                       ": Empty input file. Fatal error.\n"});
    // The batch takes a JPEG on its name alone: an object name from the file
    // name, no date.
    int date_code = 0;
    EXPECT_EQ(fits_object_peek("empty.jpg", reading, &date_code, nullptr), std::optional<std::string>(""));
    EXPECT_EQ(date_code, -1);
    expect_next_good_file_reads();
}

// Damage in the middle of the picture data is concealed by the library, which
// warns on standard error: the picture keeps its size and valid levels.
TEST_F(bad_input, jpeg_corrupt_in_the_middle_is_refused_with_the_libraries_words) {
    write_jpeg_fixture(image("good.jpg"), noisy_picture(64, 48));
    std::string bytes = read_text_file(image("good.jpg"));
    const std::size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t middle = scan + (bytes.size() - scan) / 2;
    for (std::size_t i = middle; i < middle + 200; ++i) bytes[i] = static_cast<char>(i * 37 % 251);
    write_text_file(image("corrupt.jpg"), bytes);

    testing::internal::CaptureStderr();
    EXPECT_EQ(import_fits("corrupt.jpg", reading), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_NE(errors.messages()[0].find("Corrupt JPEG data"), std::string::npos) << errors.messages()[0];
    EXPECT_NE(errors.messages()[0].find("(the file is cut short or damaged)"), std::string::npos);
    expect_next_good_file_reads();
}

TEST_F(bad_input, one_pixel_jpeg_reads) {
    write_jpeg_fixture(image("dot.jpg"), {1, 1, 3, {90, 120, 151}});
    image_ptr read = import_fits("dot.jpg", reading);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 1);
    EXPECT_EQ(read->height, 1);
    ASSERT_EQ(read->pixels.size(), 1u);
    EXPECT_LE(std::abs(read->pixels[0] - 120), 2);  // the mean of the samples, within the codec's rounding
    EXPECT_TRUE(errors.messages().empty());
}

// ---- tarvelox.config ---------------------------------------------------------

std::string canonical_with_line(int number, const std::string& line) {
    std::string text = canonical_config_text("/data/images/", "/data/jpegs/");
    std::size_t start = 0;
    for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, line);
}

struct config_case {
    std::string name;
    std::string text;
    int status;
    std::vector<std::string> messages;
    std::string fits_path;  // FITS_PATH afterwards
    int steps_after;        // SNE_OPT_VARS.count afterwards
};

void PrintTo(const config_case& c, std::ostream* out) { *out << c.name; }

class config_variants : public bad_input, public testing::WithParamInterface<config_case> {};

TEST_P(config_variants, give_the_status_messages_and_settings) {
    write_text_file(work.path() / "tarvelox.config", GetParam().text);
    config_reset();
    int status = 0;
    configure(status);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(errors.messages(), GetParam().messages);
    EXPECT_EQ(FITS_PATH, GetParam().fits_path);
    EXPECT_EQ(SNE_OPT_VARS.count, GetParam().steps_after);
}

const std::string version_error_start = "Error: This is Tarvelox version 0.6.0. Configuration file is for version ";
const std::string version_error_end =
    ". The format of this file changes from version to version. Please ensure it is up-to-date and then change "
    "compatibility string at top of file.\n";

INSTANTIATE_TEST_SUITE_P(
    robustness, config_variants,
    testing::Values(
        // NUL bytes are control characters: dropped like the others, but a
        // folder that would lose characters is refused.
        config_case{"nul_bytes_in_values",
                    canonical_with_line(4, std::string("/da\0ta/im\0ages/", 15)).replace(
                        canonical_with_line(4, "").find("0.6.0"), 5, std::string("0.6\0.0", 6)),
                    1, {"Error: Line 4 of tarvelox.config (FITS_PATH) holds characters that are not printable ASCII, or more than 255 characters. Please write the folder in plain characters.\n"}, "", 0},
        config_case{"ten_megabyte_line", canonical_with_line(4, "/" + std::string(10 * 1024 * 1024, 'x')), 1,
                    {"Error: Line 4 of tarvelox.config (FITS_PATH) holds characters that are not printable ASCII, or more than 255 characters. Please write the folder in plain characters.\n"}, "", 0},
        config_case{"ten_megabyte_version_line", canonical_with_line(2, std::string(10 * 1024 * 1024, '7')), 1,
                    {version_error_start + std::string(255, '7') + version_error_end}, "", 0},
        // Every missing line reads as empty: no channel letters, then no number of stars.
        config_case{"only_the_version", "## heading\n0.6.0\n", 1,
                    {"set_jpeg_options(): Error in specified jpeg configuration - must specify either T, S, or D.\n",
                     "Error: Line 32 of tarvelox.config (MAX_STARS_EXTRACTED) reads '', which is not a number.\n"},
                    "", 0},
        config_case{"step_lists_missing", canonical_with_line(37, "").substr(0, canonical_with_line(37, "").find(
                                                                                    "\n11100000000")),
                    1,
                    {"Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by "
                     "termination parameter.\n"},
                    "/data/images/", 0}),
    [](const testing::TestParamInfo<config_case>& info) { return info.param.name; });

// ---- file names ------------------------------------------------------------

// Names that a shell, printf or CFITSIO's extended syntax would read as more
// than a name are only ever that file: the scan lists it, the cleaner keeps it
// and the importer reads it.
class odd_names : public bad_input, public testing::WithParamInterface<std::string> {};

TEST_P(odd_names, are_listed_cleaned_unchanged_and_read) {
    const std::string& name = GetParam();
    write_observation_fits(images.path() / "night" / name, "NGC 1234", "2005-11-01T23:14:15");
    batch_list list;
    filelist_append(list.head, "night", list.count, reading);
    ASSERT_EQ(list.count, 1) << name;
    EXPECT_EQ(list.head->filename, "night/" + name);
    EXPECT_EQ(list.head->identifier, "NGC1234");

    std::string cleaned = list.head->filename;
    filelist_cleanfilename(cleaned);
    EXPECT_EQ(cleaned, "night/" + name);

    image_ptr read = import_fits(("night/" + name).c_str(), reading);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->width, 8);
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_TRUE(logged_warnings(work.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(robustness, odd_names,
                         testing::Values("with blanks.fits", "it's \"quoted\".fits", "100%.fits", "%s%n%d.fits",
                                         "x[1].fits", "a.fits(b.fits)", "ngc (2).fits", "\xc3\xa9toile.fits",
                                         "-rf.fits", "--help.fits", "mem:x.fits", "*.fits", "$(echo x).fits",
                                         std::string(250, 'n') + ".fits"));

// The longest name one folder can hold (255 bytes), and full paths at the
// 1024-character limit and one past it.
TEST_F(bad_input, names_at_the_length_limits) {
    const std::string longest = std::string(250, 'a') + ".fits";
    write_observation_fits(images.path() / longest, "IC 342", "");
    batch_list list;
    filelist_append(list.head, longest.c_str(), list.count, reading);
    ASSERT_EQ(list.count, 1);
    EXPECT_TRUE(import_fits(longest.c_str(), reading));

    // FITS_PATH + name + 2 = 1024 is the longest accepted.
    const std::string prefix = images.slash();
    std::string deep = "";
    while (prefix.size() + deep.size() + 250 < 1022) deep += std::string(200, 'd') + "/";
    const std::string last = std::string(1022 - prefix.size() - deep.size() - 5, 'f') + ".fits";
    ASSERT_EQ(prefix.size() + deep.size() + last.size() + 2, 1024u);
    write_observation_fits(images.path() / (deep + last), "IC 342", "");
    EXPECT_TRUE(import_fits((deep + last).c_str(), reading));
    const std::string one_more = deep + "x" + last;
    EXPECT_EQ(import_fits(one_more.c_str(), reading), nullptr);
    EXPECT_EQ(logged_warnings(work.path()),
              std::vector<std::string>{"*** WARNING: Filename " + prefix + one_more + " exceeds maximum length ***\n"});
    EXPECT_TRUE(errors.messages().empty());
}

// ---- folders ---------------------------------------------------------------

TEST_F(bad_input, a_tree_ten_levels_deep_is_scanned_whole) {
    std::string folder;
    for (int level = 1; level <= 10; ++level) {
        folder += "level" + std::to_string(level) + "/";
        write_observation_fits(images.path() / (folder + "x.fits"), "NGC " + std::to_string(level),
                               "2005-11-" + std::to_string(10 + level) + "T00:00:00");
    }
    batch_list list;
    filelist_append(list.head, "", list.count, reading);
    ASSERT_EQ(list.count, 10);
    filelist_sort(&list);
    const filelist_entry* entry = list.head;
    std::string expected;
    for (int level = 1; level <= 10; ++level, entry = entry->next) {
        expected += "level" + std::to_string(level) + "/";
        EXPECT_EQ(entry->filename, expected + "x.fits");
        EXPECT_EQ(entry->identifier, "NGC" + std::to_string(level));
    }
    EXPECT_TRUE(logged_warnings(work.path()).empty());
}

// Links that lead nowhere or round in a circle of their own add nothing and
// stop nothing: the scan lists the good file beside them.
TEST_F(bad_input, broken_and_circular_links_are_left_out) {
    write_observation_fits(images.path() / "run/a.fits", "NGC 1", "2005-01-01T00:00:00");
    fs::create_symlink("nowhere.fits", images.path() / "run/dangling.fits");
    fs::create_symlink("loop2", images.path() / "run/loop1");
    fs::create_symlink("loop1", images.path() / "run/loop2");
    batch_list list;
    filelist_append(list.head, "run", list.count, reading);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->filename, "run/a.fits");
    for (const std::string& warning : logged_warnings(work.path())) {
        EXPECT_EQ(warning.find("run/a.fits"), std::string::npos) << warning;
    }
}

// Entries the user may not read: the readable files are listed, the others
// are warned about. The superuser's thread gives up its permission override.
TEST_F(bad_input, unreadable_entries_are_left_out) {
    permission_checks checked;
    if (!checked.obeyed()) GTEST_SKIP() << "this thread cannot give up the superuser's permission override";
    write_observation_fits(images.path() / "run/a.fits", "NGC 1", "2005-01-01T00:00:00");
    write_observation_fits(images.path() / "run/secret.fits", "NGC 2", "2005-01-02T00:00:00");
    write_observation_fits(images.path() / "run/locked/b.fits", "NGC 3", "2005-01-03T00:00:00");
    fs::permissions(images.path() / "run/secret.fits", fs::perms::none);
    fs::permissions(images.path() / "run/locked", fs::perms::none);
    batch_list list;
    filelist_append(list.head, "run", list.count, reading);
    fs::permissions(images.path() / "run/locked", fs::perms::owner_all);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->filename, "run/a.fits");
    EXPECT_EQ(import_fits("run/secret.fits", reading), nullptr);
    EXPECT_EQ(without_reason_lines(errors.messages()), std::vector<std::string>{open_failure(FILE_NOT_OPENED)});
}

}  // namespace
