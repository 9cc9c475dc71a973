// SPDX-License-Identifier: GPL-3.0-or-later
// Pairing a subject with a template: by name as always, by sky position when
// the name is a placeholder or no template carries it, never with the
// subject's own file however the lists name it; and the reason given when
// nothing pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "batch/night_pairs.h"
#include "batch/night_run.h"
#include "batch/object_placeholders.h"
#include "core/config.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// How a frame's header tells its sky position.
enum class sky { none, wcs, objct, degrees };

// An aggregate filled by position in the cases below, as name, sky form, arcminutes, date, so
// moving or inserting a field changes what they write. Trailing fields may be left out:
// {"Unknown"} is a frame with a name and no sky position.
struct frame {
    std::string object;  // empty: no OBJECT key
    sky how = sky::none;
    // The offset is in declination alone and the right ascension is shared, so the distance
    // between two frames is just the difference of their offsets: 30.0 and 31.0 lie 1' apart.
    double arcmin_north = 0.0;  // of the field centre below
    std::string date = "2005-01-01T00:00:00";
};

constexpr double FIELD_RA = 150.0;
constexpr double FIELD_DEC = 20.0;

// Takes whole units, minutes and seconds from the magnitude one after the other: 19.925 leaves
// 0.925 * 60 = 55.5, so 55 minutes and 30 seconds, written +19 55 30.000.
std::string sexagesimal(double value) {
    const double magnitude = std::fabs(value);
    const int whole = static_cast<int>(magnitude);
    const int minutes = static_cast<int>((magnitude - whole) * 60.0);
    const double seconds = ((magnitude - whole) * 60.0 - minutes) * 60.0;
    char text[40];
    // The sign comes from value itself, because whole is 0 for anything between -1 and 0 and would
    // print without its minus. Width 6 keeps two digits before the point, as in 05.000.
    std::snprintf(text, sizeof text, "%s%02d %02d %06.3f", value < 0 ? "-" : "+", whole, minutes, seconds);
    return text;
}

// Writes an 8 x 8 frame of one constant pixel value, so the frames of these tests differ in their
// header keys only.
void write_frame(const fs::path& file, const frame& f) {
    // Names such as "case3/s.fits" carry a folder that need not exist yet.
    fs::create_directories(file.parent_path());
    fits_fixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    // One value per pixel: 64 must stay width times height.
    fixture.values.assign(64, 500.0);
    // An empty name leaves the key out altogether, which is how the cases get a header without
    // OBJECT.
    if (!f.object.empty()) fixture.text_keys.emplace_back("OBJECT", f.object);
    fixture.text_keys.emplace_back("DATE-OBS", f.date);
    const double dec = FIELD_DEC + f.arcmin_north / 60.0;
    switch (f.how) {
        case sky::none:
            break;
        case sky::wcs:
            fixture.text_keys.emplace_back("CTYPE1", "RA---TAN");
            fixture.text_keys.emplace_back("CTYPE2", "DEC--TAN");
            // Pixel centres run from 1 to 8, so 4.5 is the middle of the frame and CRVAL its
            // centre position. The scale is one arcsecond per pixel, which makes the whole frame
            // 8" wide, tiny beside the 5' pairing limit.
            fixture.number_keys = {{"CRPIX1", 4.5}, {"CRPIX2", 4.5},        {"CRVAL1", FIELD_RA},
                                   {"CRVAL2", dec}, {"CD1_1", -1.0 / 3600}, {"CD2_2", 1.0 / 3600}};
            break;
        case sky::objct:
            // OBJCTRA is written in hours, so 150 degrees becomes 10 and the text "10 00 00.000"
            // once substr has dropped the plus sign. The declination keeps its sign.
            fixture.text_keys.emplace_back("OBJCTRA", sexagesimal(FIELD_RA / 15.0).substr(1));
            fixture.text_keys.emplace_back("OBJCTDEC", sexagesimal(dec));
            break;
        case sky::degrees:
            // Here RA is in degrees, so it is written undivided, unlike OBJCTRA above.
            fixture.number_keys = {{"RA", FIELD_RA}, {"DEC", dec}};
            break;
    }
    write_fits_fixture(file.string(), fixture);
}

// Gives each test an image folder, a separate working folder and empty subject and template lists.
// The lists and the settings are reached through free functions and outlive a test, so both are
// cleared before and after each one.
class template_pairing_test : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        // Sources are named relative to this folder, and the names read back are too, as in
        // "t/one.fits".
        reading.fits_path = images.slash();
        here.emplace(work.path());
        batch_clear_all();
    }
    void TearDown() override {
        batch_clear_all();
        config_reset();
    }
    void write(const std::string& name, const frame& f) { write_frame(images.path() / name, f); }
    // Turns the null pointer that stands for "no template" into a printable word, since a
    // std::string must not be built from null.
    static std::string text(const char* value) { return value != nullptr ? value : "(none)"; }

    temp_folder images;
    import_settings reading;
    temp_folder work;
    // Optional because it is set up only in SetUp. Declared after work, it is destroyed before the
    // folder it was made from.
    std::optional<working_folder> here;
};

TEST(object_placeholders, name_nothing_while_real_names_stay_names) {
    for (const char* placeholder :
         {"", "UNKNOWN", "UNDEFINED", "OBJECT", "NONE", "NA", "NULL", "TARGET", "NONAME", "DATA"}) {
        EXPECT_TRUE(is_placeholder_identifier(placeholder)) << placeholder;
    }
    // UNKNOWN1 and TARGETS begin with a placeholder and still count as names: the whole identifier
    // has to match, not its start. A bare NGC without a number is a name as well.
    for (const char* name : {"M51", "NGC5194", "UNKNOWN1", "PDS110", "TARGETS", "NGC"}) {
        EXPECT_FALSE(is_placeholder_identifier(name)) << name;
    }
}

// One subject and one template, each with its name and position.
struct pairing_case {
    const char* what;
    frame subject;
    frame templ;
    bool paired;
    std::string reason;  // when not paired
};

TEST_F(template_pairing_test, pairs_by_name_else_by_sky_position_and_says_why_not) {
    const std::string lies_within = " and no template lies within 5' of its sky position";
    // The offsets stand on both sides of the 5' limit: 4.9 and -4.5 pair, 5.5 does not. Equal
    // names pair even 60' apart, so the position counts only after the name has failed. Names
    // compare without case and blanks ("NGC 7331" and "ngc7331"), while the reason quotes a
    // placeholder as the header spells it.
    const std::vector<pairing_case> cases = {
        {"empty names", {""}, {""}, false, "it has no object name and it has no sky position to pair by"},
        {"placeholders",
         {"Unknown"},
         {"Unknown"},
         false,
         "its OBJECT 'Unknown' is a placeholder and it has no sky position to pair by"},
        {"other placeholders",
         {"[undefined]"},
         {"N/A"},
         false,
         "its OBJECT '[undefined]' is a placeholder and it has no sky position to pair by"},
        {"placeholders near, both by WCS", {"Unknown", sky::wcs}, {"Unknown", sky::wcs, 2.0}, true, ""},
        {"placeholders near, WCS and OBJCTRA", {"Unknown", sky::wcs}, {"Unknown", sky::objct, -4.5}, true, ""},
        {"placeholders near, RA/DEC in degrees", {"Unknown", sky::degrees}, {"", sky::wcs, 4.9}, true, ""},
        {"placeholders far",
         {"Unknown", sky::wcs},
         {"Unknown", sky::wcs, 5.5},
         false,
         "its OBJECT 'Unknown' is a placeholder" + lies_within},
        {"the template without a position",
         {"Unknown", sky::wcs},
         {"Unknown"},
         false,
         "its OBJECT 'Unknown' is a placeholder and no template has a sky position to pair by"},
        {"the subject without a position",
         {"Unknown"},
         {"Unknown", sky::wcs},
         false,
         "its OBJECT 'Unknown' is a placeholder and it has no sky position to pair by"},
        {"empty names near", {"", sky::objct}, {"", sky::degrees, 1.0}, true, ""},
        {"two names of one galaxy", {"M51", sky::wcs}, {"NGC 5194", sky::objct, 0.5}, true, ""},
        {"a placeholder template near a named subject", {"M51", sky::wcs}, {"Unknown", sky::wcs, 1.0}, true, ""},
        {"different names far",
         {"M51", sky::wcs},
         {"NGC 5194", sky::wcs, 30.0},
         false,
         "no template is named M51" + lies_within},
        {"equal names", {"NGC 7331"}, {"ngc7331"}, true, ""},
        {"equal names far apart on the sky", {"NGC 7331", sky::wcs}, {"NGC7331", sky::wcs, 60.0}, true, ""},
        {"different names", {"M51"}, {"M52"}, false, "no template is named M51"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const pairing_case& c = cases[i];
        const std::string folder = "case" + std::to_string(i);
        write(folder + "/s.fits", c.subject);
        write(folder + "/t.fits", c.templ);
        // Without this the subject and template of the previous case would stay in the lists and
        // could pair with this one.
        batch_clear_all();
        batch_add_subject_source((folder + "/s.fits").c_str(), reading);
        batch_add_template_source((folder + "/t.fits").c_str(), reading);
        // The peek has to come before batch_next_subject, as it announces the pair that call will
        // then select.
        const batch_pair_names peeked = batch_peek_next_subject();
        batch_next_subject();
        ASSERT_EQ(text(batch_filename_subject()), folder + "/s.fits") << c.what;
        EXPECT_EQ(text(batch_filename_template()), c.paired ? folder + "/t.fits" : "(none)") << c.what;
        // The peek marks a missing template with an empty string where batch_filename_template
        // returns null, hence the two different expectations.
        EXPECT_EQ(peeked.template_name, c.paired ? folder + "/t.fits" : "") << c.what;
        EXPECT_EQ(batch_missing_template_reason(), c.paired ? "" : c.reason) << c.what;
    }
}

TEST_F(template_pairing_test, names_pair_in_list_order_and_positions_nearest_first) {
    // List order (by time) differs from the order of nearness.
    write("s/named.fits", {"M51", sky::wcs, 0.0, "2010-01-01T00:00:00"});
    write("s/unknown.fits", {"Unknown", sky::wcs, 0.0, "2010-01-02T00:00:00"});
    // At 20' this one is far outside the position limit, so only its name can bring it to the
    // subject M51.
    write("t/m51_far.fits", {"M51", sky::wcs, 20.0, "2001-01-01T00:00:00"});
    write("t/three.fits", {"Unknown", sky::wcs, 3.0, "2002-01-01T00:00:00"});
    // Folds to M51 and has no position at all, which a pairing by name does not need.
    write("t/m51_far2.fits", {"m 51", sky::none, 0.0, "2003-01-01T00:00:00"});
    // South of the subject: nearness is the plain distance, so -1.0 comes before 2.0.
    write("t/one.fits", {"Unknown", sky::objct, -1.0, "2004-01-01T00:00:00"});
    write("t/eight.fits", {"Unknown", sky::wcs, 8.0, "2005-01-01T00:00:00"});
    write("t/nowhere.fits", {"Unknown", sky::none, 0.0, "2006-01-01T00:00:00"});
    // A template with a real name is still a candidate for a placeholder subject that looks by
    // position. It is last by date yet second by distance.
    write("t/two.fits", {"NGC 5194", sky::degrees, 2.0, "2007-01-01T00:00:00"});
    batch_add_subject_source("s", reading);
    batch_add_template_source("t", reading);

    // The name wins over nearer positions, and Next Match keeps to the name.
    batch_next_subject();
    ASSERT_EQ(text(batch_identifier_subject()), "M51");
    std::vector<std::string> shown;
    // The loop records the template first and steps on afterwards, so three rounds show both M51
    // files and the wrap to the first.
    for (int i = 0; i < 3; ++i, batch_next_match()) shown.push_back(text(batch_filename_template()));
    EXPECT_EQ(shown, (std::vector<std::string>{"t/m51_far.fits", "t/m51_far2.fits", "t/m51_far.fits"}));

    // The placeholder pairs nearest first, and Next Match goes outward and wraps.
    batch_next_subject();
    ASSERT_EQ(text(batch_identifier_subject()), "UNKNOWN");
    shown.clear();
    // Four rounds show the templates at 1', 2' and 3' and then the first again. The one at 8' and
    // the one without a position never turn up.
    for (int i = 0; i < 4; ++i, batch_next_match()) shown.push_back(text(batch_filename_template()));
    EXPECT_EQ(shown, (std::vector<std::string>{"t/one.fits", "t/two.fits", "t/three.fits", "t/one.fits"}));
}

// A folder added as subjects and, under another spelling, as templates.
struct same_file_case {
    const char* what;
    // Passed one by one to batch_add_template_source; each names the folder "night" in some way.
    std::vector<std::string> template_sources;
};

class same_file_pairing : public template_pairing_test, public testing::WithParamInterface<same_file_case> {};

// Six files cover the ways out: a and b share a name, c is alone in name and place, d and e are 1'
// apart, and f is alone in place. The expected steps are the same for every spelling of the
// template folder.
TEST_P(same_file_pairing, never_pairs_a_file_with_itself) {
    write("night/a.fits", {"NGC 1", sky::none, 0.0, "2005-01-01T00:00:00"});
    write("night/b.fits", {"NGC 1", sky::none, 0.0, "2005-01-02T00:00:00"});
    write("night/c.fits", {"NGC 2", sky::wcs, 0.0, "2005-01-03T00:00:00"});
    write("night/d.fits", {"Unknown", sky::wcs, 30.0, "2005-01-04T00:00:00"});
    write("night/e.fits", {"Unknown", sky::wcs, 31.0, "2005-01-05T00:00:00"});
    write("night/f.fits", {"Unknown", sky::wcs, 60.0, "2005-01-06T00:00:00"});
    // The relative target is resolved from the folder that holds the link, so "link" leads to
    // "night" beside it.
    fs::create_directory_symlink("night", images.path() / "link");
    batch_add_subject_source("night", reading);
    for (const std::string& source : GetParam().template_sources) batch_add_template_source(source.c_str(), reading);

    struct step {
        std::string subject;
        std::string templ;
        std::string reason;
    };
    const std::vector<step> expected = {
        {"a.fits", "b.fits", ""},
        {"b.fits", "a.fits", ""},
        {"c.fits", "",
         "the only file named NGC2 is the subject itself and no file but the subject itself lies within 5' of its "
         "sky position"},
        {"d.fits", "e.fits", ""},
        {"e.fits", "d.fits", ""},
        {"f.fits", "",
         "its OBJECT 'Unknown' is a placeholder and no file but the subject itself lies within 5' of its sky "
         "position"},
    };
    // The template's path differs with the spelling, for example link/b.fits or night/b.fits, so
    // only the file name is compared.
    auto last_part = [](const std::string& name) { return name.empty() ? name : fs::path(name).filename().string(); };
    for (const step& s : expected) {
        const batch_pair_names peeked = batch_peek_next_subject();
        batch_next_subject();
        const std::string templ = batch_filename_template() != nullptr ? batch_filename_template() : "";
        EXPECT_EQ(last_part(text(batch_filename_subject())), s.subject);
        EXPECT_EQ(last_part(templ), s.templ) << s.subject;
        // Peek and selection must agree on the full path, not just on the last part.
        EXPECT_EQ(peeked.template_name, templ) << s.subject;
        EXPECT_EQ(batch_missing_template_reason(), s.reason) << s.subject;
        // Next Match never reaches the subject's own file either.
        batch_next_match();
        const std::string again = batch_filename_template() != nullptr ? batch_filename_template() : "";
        // With its own file left out, a subject here has at most one other file to go to, so Next
        // Match comes back to that file, or to nothing for c and f.
        EXPECT_EQ(last_part(again), s.templ) << s.subject;
    }

    // Subjects count from 1: number 3 is c.fits, which has no template. Counted from 0 it would be
    // d.fits, which has one.
    batch_goto_subject(3);
    EXPECT_EQ(batch_filename_template(), nullptr);
    batch_select_identifier("NGC2");
    EXPECT_EQ(last_part(text(batch_filename_subject())), "c.fits");
    EXPECT_EQ(batch_filename_template(), nullptr);
    // Two subjects carry this name; the first, a.fits, is selected, and its template is b.fits.
    batch_select_identifier("NGC1");
    EXPECT_EQ(last_part(text(batch_filename_template())), "b.fits");
    // Going back from the first subject wraps round to the last.
    batch_prev_subject();
    EXPECT_EQ(last_part(text(batch_filename_subject())), "f.fits");
    EXPECT_EQ(batch_filename_template(), nullptr);
}

// The index serves as the test name because gtest allows no blanks there, and the descriptions
// have them.
INSTANTIATE_TEST_SUITE_P(spellings, same_file_pairing,
                         testing::Values(same_file_case{"the same name", {"night"}},
                                         same_file_case{"a folder link", {"link"}},
                                         same_file_case{"up and down again", {"night/../night"}},
                                         same_file_case{"each file twice", {"night", "link/"}}),
                         [](const testing::TestParamInfo<same_file_case>& info) { return std::to_string(info.index); });

TEST_F(template_pairing_test, the_night_tool_pairs_alike_and_reports_why_not) {
    write("night/a.fits", {"NGC 1", sky::none, 0.0, "2005-01-01T00:00:00"});
    write("night/b.fits", {"NGC 1", sky::none, 0.0, "2005-01-02T00:00:00"});
    write("night/c.fits", {"NGC 2", sky::none, 0.0, "2005-01-03T00:00:00"});
    write("night/d.fits", {"Unknown", sky::wcs, 0.0, "2005-01-04T00:00:00"});
    write("night/e.fits", {"Unknown", sky::wcs, 1.0, "2005-01-05T00:00:00"});
    // Has the file name of night/a.fits but is another file, so it is a valid template, and both
    // NGC 1 subjects take it.
    write("older/a.fits", {"NGC 1", sky::none, 0.0, "2001-01-01T00:00:00"});
    // The only placeholder in "older" has no position, which decides the reason given for d and e.
    write("older/u.fits", {"Unknown", sky::none, 0.0, "2001-01-01T00:00:00"});

    struct night_case {
        const char* templates;
        std::vector<std::vector<std::string>> pairs;  // subject, template, report message when none
    };
    const night_case cases[] = {
        {"night",
         {{"night/a.fits", "night/b.fits", ""},
          {"night/b.fits", "night/a.fits", ""},
          {"night/c.fits", "", "the only file named NGC2 is the subject itself"},
          {"night/d.fits", "night/e.fits", ""},
          {"night/e.fits", "night/d.fits", ""}}},
        {"older",
         {{"night/a.fits", "older/a.fits", ""},
          {"night/b.fits", "older/a.fits", ""},
          {"night/c.fits", "", "no template with object NGC2"},
          {"night/d.fits", "", "its OBJECT 'Unknown' is a placeholder and no template has a sky position to pair by"},
          {"night/e.fits", "", "its OBJECT 'Unknown' is a placeholder and no template has a sky position to pair by"}}},
    };
    const night_settings settings;
    for (const night_case& c : cases) {
        const std::vector<night_pair> pairs = night_pairs("night", c.templates, reading);
        std::vector<std::vector<std::string>> got;
        for (const night_pair& pair : pairs) {
            const night_result result = night_align_pair(pair, settings);  // no alignment without a template
            // The message matters only where no template was found. For a real pair it would tell
            // how aligning two constant frames went, which is not tested here.
            got.push_back({pair.subject, pair.template_name, pair.template_name.empty() ? result.message : ""});
        }
        // Comparing the whole lists also checks the number of pairs and their order.
        EXPECT_EQ(got, c.pairs) << c.templates;
    }
}

}  // namespace
