// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fitsio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "image/import.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

// Checks how an image gets its object name: from the OBJECT key of a FITS header, or from the file
// name when that key is missing or strips to nothing. Plain tests and two parameterised suites
// cover the stripping itself, the fallback, JPEG names and unreadable files. The fixture resets
// the configuration around each test and makes one temporary folder both the place FITS files are
// read from and the working folder. The relative name tarvelox.log therefore refers to a file in
// that folder, and its text or absence shows whether a warning was given.
class object_name : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        reading.fits_path = folder.slash();
    }
    void TearDown() override { config_reset(); }

    // A small FITS image in the folder read from, under name, with the given text keys.
    void write_image(const std::string& name, std::vector<std::pair<std::string, std::string>> keys = {}) {
        // A name may carry a subfolder, as data/UGC 5 r.fits does, so the parent folders are made
        // before the file is written.
        const std::filesystem::path path = folder.slash() + name;
        std::filesystem::create_directories(path.parent_path());
        write_fits_fixture(path.string(), {2, 2, USHORT_IMG, {1, 2, 3, 4}, std::move(keys)});
    }

    // The order of these members matters: here is built from folder.path(), so folder must come
    // first, and it is then destroyed after here.
    temp_folder folder;
    import_settings reading;
    working_folder here{folder.path()};
    error_recorder errors;
};

struct strip_case {
    std::string text;
    std::string stripped;
};

class alphanum_strip : public testing::TestWithParam<strip_case> {};

TEST_P(alphanum_strip, keeps_digits_and_capitals_only) {
    // The stripping works in place, so it needs a writable copy of the const parameter.
    std::string text = GetParam().text;
    EXPECT_EQ(fits_objfield_alphanum_strip(text.data(), true), text.data());
    // Compared as C strings, because the std::string keeps its old length: the result ends at the
    // terminator written inside the buffer.
    EXPECT_STREQ(text.c_str(), GetParam().stripped.c_str());
}

INSTANTIATE_TEST_SUITE_P(image, alphanum_strip,
                         testing::Values(strip_case{"NGC 1234", "NGC1234"}, strip_case{"m 51-a", "M51A"},
                                         strip_case{"", ""}, strip_case{"!@#$ _.,:;", ""},
                                         strip_case{"AZaz09", "AZAZ09"},
                                         // Control characters and bytes 128 to 255 go too.
                                         strip_case{"\t\x01ic\x7f 342\xe9\xff\n", "IC342"}));

TEST_F(object_name, strip_of_null_gives_null_and_warns_when_asked) {
    EXPECT_EQ(fits_objfield_alphanum_strip(nullptr, true), nullptr);
    EXPECT_EQ(read_text_file("tarvelox.log"),
              "Warning: fits_objfield_alphanum_strip passed NULL filename. Suspected file open error.\n");
    // The log is closed before its file is removed. A log still held open could go on writing to
    // the removed file, and the check for its absence below would prove nothing.
    log_close_for_tests();
    std::filesystem::remove("tarvelox.log");
    EXPECT_EQ(fits_objfield_alphanum_strip(nullptr, false), nullptr);
    EXPECT_FALSE(std::filesystem::exists("tarvelox.log"));
}

struct candidate_case {
    std::string name;
    std::string candidate;
};

// Without an OBJECT key the peek falls back on the file name, and says so.
class peek_without_object : public object_name, public testing::WithParamInterface<candidate_case> {};

TEST_P(peek_without_object, takes_the_name_from_the_file_name) {
    const candidate_case& c = GetParam();
    write_image(c.name, {{"DATE-OBS", "2005-11-01T23:14:15"}});
    reading.warnings = true;
    int date = 0;
    int time = 0;
    // An empty candidate, as for M51.fits, is still a value: the file was read but its name offers
    // nothing usable. Only a file that cannot be read gives nullopt.
    EXPECT_EQ(fits_object_peek(c.name.c_str(), reading, &date, &time), std::optional<std::string>(c.candidate));
    // DATE-OBS is packed into decimal digits: 2005 * 10000 + 11 * 100 + 1 = 20051101, and the time
    // likewise 23 * 10000 + 14 * 100 + 15 = 231415.
    EXPECT_EQ(date, 20051101);
    EXPECT_EQ(time, 231415);
    EXPECT_EQ(read_text_file("tarvelox.log"), "*** WARNING: FITS file " + folder.slash() + c.name +
                                                  " does not have an OBJECT field. Attempting to extract from "
                                                  "filename.\n");
    // Asked directly, the file name function must agree with what the peek fell back on.
    EXPECT_EQ(fits_filename_candidate(c.name.c_str()), c.candidate);
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(image, peek_without_object,
                         testing::Values(candidate_case{"ngc1234_v.fits", "NGC1234"},
                                         candidate_case{"IC342.fit", "IC342"},
                                         candidate_case{"data/UGC 5 r.fits", "UGC5"},
                                         candidate_case{"M51.fits", ""},
                                         // The second try gives ABNGC1234: five capitals lead.
                                         candidate_case{"sn2005ab_ngc1234.fits", ""},
                                         candidate_case{"ice342.fits", ""},
                                         candidate_case{"2005-10-03 mcg-01-02-03.fits", "MCG01"},
                                         candidate_case{"ngc_7331_field.fts", "NGC7331"}));

// JPEG files are not opened: the name comes from the file name alone.
TEST_F(object_name, peek_at_a_jpeg_name_uses_the_file_name_without_opening_it) {
    // With its three letters this name is longer than FILENAME_CANDIDATE_MAX, so NGC takes three
    // places and the sevens fill only what is left.
    const std::string long_digits(300, '7');
    const std::vector<candidate_case> cases = {
        {"ngc891.jpg", "NGC891"},
        {"obs\\night\\ic10.JPEG", "IC10"},  // either separator ends a folder
        {"m31.jpeg", ""},
        {"ngc" + long_digits + ".JPG", "NGC" + std::string(FILENAME_CANDIDATE_MAX - 3, '7')},  // cut at 255
    };
    for (const candidate_case& c : cases) {
        // Both start at 0, so the -1 expected below must have been stored by the call. No header
        // is read here, hence no date or time is known.
        int date = 0;
        int time = 0;
        EXPECT_EQ(fits_object_peek(c.name.c_str(), reading, &date, &time), std::optional<std::string>(c.candidate)) << c.name;
        EXPECT_EQ(date, -1);
        EXPECT_EQ(time, -1);
    }
}

TEST_F(object_name, peek_normalises_the_object_key) {
    reading.warnings = true;
    write_image("ngc1234.fits", {{"OBJECT", "m 51-a"}});
    // The file name would give NGC1234, so M51A proves that the key wins. Null is accepted for a
    // date and time the caller does not want.
    EXPECT_EQ(fits_object_peek("ngc1234.fits", reading, nullptr, nullptr), std::optional<std::string>("M51A"));
    EXPECT_FALSE(std::filesystem::exists("tarvelox.log"));  // no warning

    // An OBJECT of punctuation only counts as missing.
    write_image("ngc99.fits", {{"OBJECT", "-- ? --"}});
    // The key strips to an empty string, so the file name is used and the warning is written as if
    // there were no key.
    EXPECT_EQ(fits_object_peek("ngc99.fits", reading, nullptr, nullptr), std::optional<std::string>("NGC99"));
    EXPECT_TRUE(read_text_file("tarvelox.log").starts_with("*** WARNING: FITS file "));
}

TEST_F(object_name, peek_at_what_is_not_a_fits_image_gives_nothing_silently) {
    reading.warnings = true;
    write_text_file(folder.path() / "notes.fits", "SIMPLE but not FITS at all\n");
    int date = 0;
    // One pointer is given and the other is null: each is optional by itself, and the date is set
    // to -1 even though the peek fails.
    EXPECT_EQ(fits_object_peek("notes.fits", reading, &date, nullptr), std::nullopt);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(fits_object_peek("absent.fits", reading, nullptr, nullptr), std::nullopt);
    EXPECT_TRUE(errors.messages().empty());
    // Warnings are switched on, so the missing log shows that neither the unreadable file nor the
    // absent one was reported.
    EXPECT_FALSE(std::filesystem::exists("tarvelox.log"));
}

}  // namespace
