// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "support/temp_folder.h"

namespace {

// One text and what both readers make of it: read_number tells whether it is a number,
// parse_number returns the value alone and gives 0 for a refusal.
struct number_case {
    const char* text;
    bool number;  // whether the whole text is a number
    double value;  // parse_number's result
};

class parse_number_cases : public testing::TestWithParam<number_case> {};

// A number may stand between blanks; anything else around it, or a text
// without digits, is no number and reads as 0.
TEST_P(parse_number_cases, reads_a_whole_number_or_nothing) {
    const number_case& c = GetParam();
    // No case has the value -7, so finding it afterwards shows that read_number did not write.
    double value = -7.0;
    EXPECT_EQ(read_number(c.text, value), c.number) << '"' << c.text << '"';
    EXPECT_NEAR(parse_number(c.text), c.value, 1e-12) << '"' << c.text << '"';
    if (c.number) {
        EXPECT_NEAR(value, c.value, 1e-12) << '"' << c.text << '"';
    } else {
        EXPECT_EQ(value, -7.0) << "a refused text leaves the value alone: \"" << c.text << '"';
    }
}

// The accepted forms go beyond strtod: "-+5" is -5 although "+-5" is refused, and an exponent may
// have a fraction, so "1e0.5" is the square root of 10. Digits on one side of the point are
// enough, a lone point is not, and a second exponent or a missing one spoils the text.
INSTANTIATE_TEST_SUITE_P(
    config, parse_number_cases,
    testing::Values(number_case{"1.5e2", true, 150.0}, number_case{"-2.50", true, -2.5},
                    number_case{"1e-1", true, 0.1}, number_case{".5", true, 0.5}, number_case{"5.", true, 5.0},
                    number_case{"-+5", true, -5.0}, number_case{"499.9", true, 499.9},
                    number_case{"1e0.5", true, 3.16227766016838}, number_case{" 500", true, 500.0},
                    number_case{"\t 20 ", true, 20.0}, number_case{"500abc", false, 0.0},
                    number_case{"12abc", false, 0.0}, number_case{"1:5", false, 0.0}, number_case{"", false, 0.0},
                    number_case{"   ", false, 0.0}, number_case{"+-5", false, 0.0}, number_case{"-", false, 0.0},
                    number_case{".", false, 0.0}, number_case{"1.2.3", false, 0.0}, number_case{"2e1e1", false, 0.0},
                    number_case{"1e", false, 0.0}, number_case{"e5", false, 0.0}, number_case{"5 5", false, 0.0},
                    number_case{"4x", false, 0.0}));

// The canonical file with some of its lines replaced (line numbers from 1).
std::string config_with(std::vector<std::pair<int, std::string>> replacements, const std::string& eol = "\n") {
    std::string canonical = canonical_config_text("/data/images/", "/data/jpegs/");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round takes the text up to the next newline and drops the newline itself; characters
    // after the last newline would not become a line.
    for (std::size_t end; (end = canonical.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(canonical.substr(start, end - start));
    }
    // The numbers count from 1 as in the error messages. at() throws on a number outside the file,
    // so a wrong one fails the test instead of writing past the vector.
    for (auto& [number, text] : replacements) lines.at(number - 1) = text;
    std::string text;
    for (auto& line : lines) text += line + eol;
    return text;
}

// Runs configure on a file of its own in a temporary folder. The settings are globals, so they go
// back to their start values around each test, but not between two runs inside one: a test that
// runs twice calls config_reset itself when earlier values would disturb it.
class configure_file : public testing::Test {
protected:
    void SetUp() override { config_reset(); }
    void TearDown() override { config_reset(); }

    // Writes the file, runs configure and returns its status.
    int run(const std::string& text) {
        write_text_file(folder.path() / "tarvelox.config", text);
        // configure is given no path and reads tarvelox.config by its bare name, so the folder
        // that holds the file has to be the working folder during the call.
        working_folder here(folder.path());
        // configure reports through this argument; the tests expect 0 for success and 1 for a
        // refusal.
        int status = 0;
        configure(status);
        return status;
    }

    temp_folder folder;
    // Gathers the errors of all runs in a test, so tests that count them clear it before the next
    // run.
    error_recorder errors;
};

// Several values differ from the start values, for example MAX_STARS_SEEING with 20 against 10 and
// FITS_COMB_HOTPIXELS with 0 against 1, so a file that was never read could not pass.
TEST_F(configure_file, canonical_file_sets_every_setting) {
    ASSERT_EQ(run(canonical_config_text("/data/images/", "/data/jpegs/")), 0);
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(FITS_PATH, "/data/images/");
    EXPECT_EQ(JPEG_PATH, "/data/jpegs/");
    EXPECT_EQ(jpeg_channel_options[0], JPEG_CHANNEL_T);
    EXPECT_EQ(jpeg_channel_options[2], JPEG_CHANNEL_T);
    EXPECT_EQ(JPEG_AS_FITS, 0);
    EXPECT_EQ(SUBJECT_ALWAYS_NEWER, 0);
    EXPECT_EQ(FITS_COMB_HOTPIXELS, 0);
    EXPECT_EQ(DISPLAY_NEGATIVES, 1);
    EXPECT_EQ(LIKELIHOOD_STEPS, 0);
    EXPECT_EQ(SNEFIND_VERBOSE, 1);
    EXPECT_EQ(MAX_STARS_EXTRACTED, 500);
    EXPECT_EQ(MAX_STARS_PATTERN, 20);
    EXPECT_EQ(MAX_STARS_SEEING, 20);
    ASSERT_EQ(PRE_SNE_OPT_VARS.count, 4);
    EXPECT_STREQ(PRE_SNE_OPT_VARS.steps[0].switches, "11100000000");
    EXPECT_DOUBLE_EQ(PRE_SNE_OPT_VARS.steps[0].termination, 0.01);
    ASSERT_EQ(SNE_OPT_VARS.count, 3);
    EXPECT_STREQ(SNE_OPT_VARS.steps[1].switches, "00011000011");
}

// The carriage return must be gone before a line is used: left in place it would become part of
// the folder name.
TEST_F(configure_file, carriage_return_line_ends_read_the_same) {
    ASSERT_EQ(run(config_with({}, "\r\n")), 0);
    EXPECT_EQ(FITS_PATH, "/data/images/");
    EXPECT_EQ(MAX_STARS_SEEING, 20);
    EXPECT_EQ(SNE_OPT_VARS.count, 3);
}

// A configuration that cannot be read is reported with the reason, at once
// (a FIFO of that name would make the open wait for a writer for ever), and
// the start values stay.
TEST_F(configure_file, a_configuration_that_cannot_be_read_is_reported_and_keeps_start_values) {
    struct case_ {
        const char* name;
        bool fifo;  // a FIFO of that name; else no file at all
        const char* reason;
    };
    for (const case_& c : {case_{"missing", false, "No such file or directory"},
                           case_{"fifo", true, "it is not a regular file (a FIFO, device or socket)"}}) {
        SCOPED_TRACE(c.name);
        // Both rounds share one fixture, so settings and messages are put back by hand.
        config_reset();
        errors.clear();
        // Takes away what an earlier round left; removing a file that is not there is no error.
        std::filesystem::remove(folder.path() / "tarvelox.config");
        if (c.fifo) {
            // Nothing ever opens the other end, so a plain blocking open for reading would hang
            // the test here.
            ASSERT_EQ(::mkfifo((folder.path() / "tarvelox.config").c_str(), 0644), 0);
        }
        working_folder here(folder.path());
        int status = 0;
        configure(status);
        EXPECT_EQ(status, 1);
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_EQ(errors.messages()[0], std::string("configure: Cannot read configuration file. Fatal Error.\n  "
                                                    "(tarvelox.config: ") +
                                            c.reason + ")\n");
        // The canonical file would give 20 and 0 here, so these are the start values and not
        // something read.
        EXPECT_EQ(MAX_STARS_SEEING, 10);
        EXPECT_EQ(FITS_COMB_HOTPIXELS, 1);
    }
}

// The version line is compared as a whole. The blank stays in the message, between the number and
// the full stop, where the user can see it.
TEST_F(configure_file, version_with_trailing_blank_fails_and_shows_the_line) {
    EXPECT_EQ(run(config_with({{2, "0.6.0 "}})), 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0],
              "Error: This is Tarvelox version 0.6.0. Configuration file is for version 0.6.0 . The format of this "
              "file changes from version to version. Please ensure it is up-to-date and then change compatibility "
              "string at top of file.\n");
    // The version is checked first and stops the reading, so not even the folder lines are stored.
    EXPECT_EQ(FITS_PATH, "");
}

struct boolean_case {
    const char* line;
    int value;
};

class boolean_lines : public configure_file, public testing::WithParamInterface<boolean_case> {};

// Only a capital T at the start counts, so "Tomorrow" is true and "true" is false. No text is
// refused: "YES" and an empty line are simply false, and the status stays 0.
TEST_P(boolean_lines, first_character_T_means_true) {
    // Line 10 is SUBJECT_ALWAYS_NEWER, line 30 SNEFIND_VERBOSE: the first and last boolean.
    ASSERT_EQ(run(config_with({{10, GetParam().line}, {30, GetParam().line}})), 0);
    EXPECT_EQ(SUBJECT_ALWAYS_NEWER, GetParam().value) << GetParam().line;
    EXPECT_EQ(SNEFIND_VERBOSE, GetParam().value) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(config, boolean_lines,
                         testing::Values(boolean_case{"TRUE", 1}, boolean_case{"T", 1}, boolean_case{"Tomorrow", 1},
                                         boolean_case{"true", 0}, boolean_case{"YES", 0}, boolean_case{"", 0}));

// The three limits are kept as text because they replace whole lines of the file, which lets a
// case hold "499.9" or nothing at all.
struct limits_case {
    const char* extracted;
    const char* pattern;
    const char* seeing;
    int status;
    int stored_extracted;
    // At most one in these cases: "1", "1", "1" breaks both the extraction and the pattern limit
    // and still gives a single message.
    std::size_t errors;
};

class star_limits : public configure_file, public testing::WithParamInterface<limits_case> {};

TEST_P(star_limits, are_checked_and_stored_whatever_the_check_finds) {
    const limits_case& c = GetParam();
    EXPECT_EQ(run(config_with({{32, c.extracted}, {34, c.pattern}, {36, c.seeing}})), c.status);
    EXPECT_EQ(MAX_STARS_EXTRACTED, c.stored_extracted);
    EXPECT_EQ(errors.messages().size(), c.errors);
    // A failed check stops before the step lists.
    EXPECT_EQ(PRE_SNE_OPT_VARS.count, c.status == 0 ? 4 : 0);
}

// The edges are tried from both sides: 500 passes and 501 fails, a pattern limit of 3 passes and 2
// fails, seeing may equal the extracted number (30 and 30) but not exceed it (31). A fraction is
// cut off, so 499.9 is stored as 499 and passes.
INSTANTIATE_TEST_SUITE_P(config, star_limits,
                         testing::Values(limits_case{"3", "3", "2", 0, 3, 0}, limits_case{"500", "20", "20", 0, 500, 0},
                                         // The triangles need three stars.
                                         limits_case{"20", "2", "2", 1, 20, 1}, limits_case{"20", "0", "2", 1, 20, 1},
                                         limits_case{"20", "-4", "2", 1, 20, 1},
                                         limits_case{"1", "1", "1", 1, 1, 1},
                                         limits_case{"501", "20", "20", 1, 501, 1},
                                         limits_case{"1001", "20", "20", 1, 1001, 1},
                                         limits_case{"30", "20", "30", 0, 30, 0},
                                         limits_case{"30", "20", "31", 1, 30, 1},
                                         limits_case{"499.9", "20", "20", 0, 499, 0},
                                         limits_case{"", "20", "20", 1, 0, 1}));

// Each refusal of a count line says what the check applies: the limits, or
// that the line is no number. Leading blanks are allowed; anything after the
// number is not.
TEST_F(configure_file, a_refused_count_line_says_why) {
    struct case_ {
        int line;
        const char* text;
        const char* message;  // null: accepted
        // A number out of range is stored all the same, for example 501, while a line that is no
        // number stores 0.
        int stored;           // the setting of that line afterwards
    };
    // A format string: the loop below puts the text of the case in place of %s.
    const char* const extracted_range =
        "Error: Maximum number of sources to extract specified in tarvelox.config is %s. It must be between 2 and "
        "500.\n";
    const case_ cases[] = {
        {32, "1", extracted_range, 1},
        {32, "501", extracted_range, 501},
        {32, "1001", extracted_range, 1001},
        {32, " 500", nullptr, 500},
        {32, "20", nullptr, 20},
        {32, "1e2", nullptr, 100},
        {32, "500abc", "Error: Line 32 of tarvelox.config (MAX_STARS_EXTRACTED) reads '500abc', which is not a "
                       "number.\n", 0},
        {32, "", "Error: Line 32 of tarvelox.config (MAX_STARS_EXTRACTED) reads '', which is not a number.\n", 0},
        {34, "20 stars", "Error: Line 34 of tarvelox.config (MAX_STARS_PATTERN) reads '20 stars', which is not a "
                         "number.\n", 0},
        {36, "2O", "Error: Line 36 of tarvelox.config (MAX_STARS_SEEING) reads '2O', which is not a number.\n", 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::string("line ") + std::to_string(c.line) + ": '" + c.text + "'");
        config_reset();
        errors.clear();
        const int status = run(config_with({{c.line, c.text}}));
        // Picks the setting that belongs to the replaced line: 32 extracted, 34 pattern, 36
        // seeing.
        const int stored = c.line == 32 ? MAX_STARS_EXTRACTED : c.line == 34 ? MAX_STARS_PATTERN : MAX_STARS_SEEING;
        EXPECT_EQ(stored, c.stored);
        if (c.message == nullptr) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(errors.messages().empty());
            continue;
        }
        EXPECT_EQ(status, 1);
        ASSERT_EQ(errors.messages().size(), 1u);
        char expected[512];
        // The "not a number" messages contain no %s; printf-style functions ignore arguments left
        // over, so one call serves both kinds.
        std::snprintf(expected, sizeof expected, c.message, c.text);
        EXPECT_EQ(errors.messages()[0], expected);
        // A refused count ends the reading before the first step list.
        EXPECT_EQ(PRE_SNE_OPT_VARS.count, 0);
    }
}

// The pattern limit keeps its canonical 20, so 31 seeing stars against 30 extracted ones are the
// only conflict.
TEST_F(configure_file, seeing_above_extracted_names_the_mismatch) {
    EXPECT_EQ(run(config_with({{32, "30"}, {36, "31"}})), 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0],
              "Error: Maximum number of sources specified in tarvelox.config for pattern recognition and seeing "
              "exceeds the maximum number of sources extracts. This is not sensible.\n");
    EXPECT_EQ(MAX_STARS_SEEING, 31);
}

TEST_F(configure_file, a_pattern_limit_below_three_is_refused_with_its_reason) {
    EXPECT_EQ(run(config_with({{34, "-0.5"}})), 1);
    EXPECT_EQ(MAX_STARS_PATTERN, 0);  // truncated toward zero, then refused
    ASSERT_EQ(errors.messages().size(), 1u);
    // The message shows the stored 0, not the -0.5 that was written.
    EXPECT_EQ(errors.messages()[0],
              "Error: Maximum number of stars used for pattern recognition specified in tarvelox.config is 0. The "
              "triangles need at least 3.\n");
}

TEST_F(configure_file, jpeg_options) {
    // The three letters fill the three channels in order.
    ASSERT_EQ(run(config_with({{8, "TSD"}})), 0);
    EXPECT_EQ(jpeg_channel_options[0], JPEG_CHANNEL_T);
    EXPECT_EQ(jpeg_channel_options[1], JPEG_CHANNEL_S);
    EXPECT_EQ(jpeg_channel_options[2], JPEG_CHANNEL_D);

    // FFF asks for FITS output and leaves the channel codes as they were.
    errors.clear();
    // Runs without a config_reset on purpose: the S in the middle channel can only come from the
    // TSD run before it.
    ASSERT_EQ(run(config_with({{8, "FFF"}})), 0);
    EXPECT_EQ(JPEG_AS_FITS, 1);
    EXPECT_EQ(jpeg_channel_options[1], JPEG_CHANNEL_S);

    // TT: the third position is past the end of the line.
    config_reset();
    EXPECT_EQ(run(config_with({{8, "TT"}})), 1);
    EXPECT_EQ(JPEG_AS_FITS, 0);
    EXPECT_EQ(jpeg_channel_options[0], JPEG_CHANNEL_T);
    EXPECT_EQ(jpeg_channel_options[1], JPEG_CHANNEL_T);
    // The first two letters are still stored; only the position without a letter gets the invalid
    // code.
    EXPECT_EQ(jpeg_channel_options[2], JPEG_CHANNEL_INVALID);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0],
              "set_jpeg_options(): Error in specified jpeg configuration - must specify either T, S, or D.\n");
    // Reading went on: the first step list, but not the second.
    EXPECT_EQ(MAX_STARS_SEEING, 20);
    EXPECT_EQ(PRE_SNE_OPT_VARS.count, 4);
    // The two good runs above filled this list, so the 0 also depends on the config_reset in
    // between.
    EXPECT_EQ(SNE_OPT_VARS.count, 0);
}

// The termination value is compared only when message is null; refused cases put 0 there as a
// filler.
struct step_case {
    const char* line;
    int status;
    const char* message;  // the start of the error, or null
    double termination;
};

const char* const SWITCH_ERROR =
    "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by termination "
    "parameter.\n";
const char* const MISSING_ERROR =
    "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by termination "
    "parameter. Termination parameter could not be found.\n";
// Quotes the text of the one case that uses it, so that case and this message have to change
// together.
const char* const NOT_A_NUMBER_ERROR =
    "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by termination "
    "parameter. Termination parameter '0.01abc' is not a number.\n";
const char* const ZERO_ERROR =
    "Error: PRE_SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by termination "
    "parameter. Zero termination parameter detected (would cause system hang).\n";

class step_lines : public configure_file, public testing::WithParamInterface<step_case> {};

TEST_P(step_lines, are_validated) {
    const step_case& c = GetParam();
    EXPECT_EQ(run(config_with({{38, c.line}})), c.status);
    if (c.message != nullptr) {
        ASSERT_EQ(errors.messages().size(), 1u);
        // The message is compared whole, so the constants above need the full text with its
        // closing newline.
        EXPECT_EQ(errors.messages()[0], c.message);
        EXPECT_EQ(SNE_OPT_VARS.count, 0);
    } else {
        EXPECT_TRUE(errors.messages().empty());
        ASSERT_EQ(PRE_SNE_OPT_VARS.count, 4);
        EXPECT_STREQ(PRE_SNE_OPT_VARS.steps[0].switches, "11100000000");
        EXPECT_DOUBLE_EQ(PRE_SNE_OPT_VARS.steps[0].termination, c.termination);
    }
}

// The value ends at a '#', with or without a blank before it. A minus sign is dropped, so -0.5 is
// stored as 0.5, and 0 is refused. Ten switches fail because the eleventh place then holds the
// blank, and a 2 fails in any place that must be 0 or 1.
INSTANTIATE_TEST_SUITE_P(config, step_lines,
                         testing::Values(step_case{"11100000000 0.01 # orientation", 0, nullptr, 0.01},
                                         step_case{"11100000000 -0.5", 0, nullptr, 0.5},
                                         step_case{"11100000000 2e-3#no blank", 0, nullptr, 0.002},
                                         step_case{"11100000000 0.01abc # comment", 1, NOT_A_NUMBER_ERROR, 0},
                                         step_case{"1110000000 0.01", 1, SWITCH_ERROR, 0},
                                         step_case{"11100000000", 1, MISSING_ERROR, 0},
                                         step_case{"11100000000 0", 1, ZERO_ERROR, 0},
                                         step_case{"11100000002 0.01", 1, SWITCH_ERROR, 0}));

TEST_F(configure_file, comment_lines_are_skipped_and_double_hash_ends_a_list) {
    ASSERT_EQ(run(config_with({{39, "# a comment"}, {42, "## anything"}})), 0);
    EXPECT_EQ(PRE_SNE_OPT_VARS.count, 3);
    EXPECT_EQ(SNE_OPT_VARS.count, 3);
}

TEST_F(configure_file, file_that_ends_early_reads_empty_lines) {
    std::string text = config_with({});
    // Cut the file after the JPEG options line (line 8).
    std::size_t cut = 0;
    for (int i = 0; i < 8; ++i) cut = text.find('\n', cut) + 1;
    // Missing lines read as empty. The booleans accept that as false, and the first count line,
    // 32, refuses it as no number, which gives the single error.
    EXPECT_EQ(run(text.substr(0, cut)), 1);
    EXPECT_EQ(SUBJECT_ALWAYS_NEWER, 0);
    EXPECT_EQ(DISPLAY_WARNINGS, 0);
    EXPECT_EQ(MAX_STARS_EXTRACTED, 0);
    EXPECT_EQ(errors.messages().size(), 1u);
}

TEST_F(configure_file, file_that_ends_inside_a_step_list_fails_without_hanging) {
    std::string text = config_with({});
    std::size_t cut = 0;
    for (int i = 0; i < 39; ++i) cut = text.find('\n', cut) + 1;
    EXPECT_EQ(run(text.substr(0, cut)), 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], SWITCH_ERROR);
}

// A folder line that would lose characters is refused, naming the line: cut
// or stripped, it would point at another folder than the one written.
TEST_F(configure_file, a_folder_line_that_would_lose_characters_is_refused) {
    struct path_case {
        int line;
        std::string text;
        const char* name;
    };
    const path_case cases[] = {
        {4, "/" + std::string(299, 'p') + "/", "FITS_PATH"},
        {4, "/da\tta/\x01im\xe9" "ages/", "FITS_PATH"},
        {6, "/jp\xc3\xa9gs/", "JPEG_PATH"},
    };
    for (const path_case& c : cases) {
        errors.clear();
        EXPECT_EQ(run(config_with({{c.line, c.text}})), 1) << c.text;
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_EQ(errors.messages()[0], "Error: Line " + std::to_string(c.line) + " of tarvelox.config (" + c.name +
                                            ") holds characters that are not printable ASCII, or more than 255 "
                                            "characters. Please write the folder in plain characters.\n");
    }
    // A step line keeps reading as before: only the folders are checked.
    errors.clear();
    EXPECT_EQ(run(config_with({{8, "TT\x01T"}})), 0);
}

// A folder of 255 characters without its closing '/' cannot get one within
// the limit: it is refused rather than lengthened or cut.
TEST_F(configure_file, a_full_length_folder_without_its_separator_is_refused) {
    for (auto [line, name] : {std::pair{4, "FITS_PATH"}, std::pair{6, "JPEG_PATH"}}) {
        SCOPED_TRACE(name);
        config_reset();
        errors.clear();
        // The slash and 254 letters are exactly 255 characters, so the length alone is allowed and
        // only the added '/' would go beyond it.
        EXPECT_EQ(run(config_with({{line, "/" + std::string(254, 'p')}})), 1);
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_EQ(errors.messages()[0], "Error: Line " + std::to_string(line) + " of tarvelox.config (" + name +
                                            ") holds 255 characters and does not end in '/': with its '/' the folder "
                                            "would be longer than 255 characters. Please shorten it.\n");
        // Whatever the refused run leaves in the setting, it must not be longer than the limit.
        EXPECT_LE((line == 4 ? FITS_PATH : JPEG_PATH).size(), 255u);
    }
    // One character less takes its '/' and is 255 characters long.
    errors.clear();
    config_reset();
    // 1 + 253 = 254 characters, and the added '/' brings them to 255.
    EXPECT_EQ(run(config_with({{4, "/" + std::string(253, 'p')}})), 0);
    EXPECT_EQ(FITS_PATH, "/" + std::string(253, 'p') + "/");
    EXPECT_TRUE(errors.messages().empty());
}

// A folder without its closing '/' gets one, with a warning, so that files
// land inside it.
TEST_F(configure_file, a_folder_without_its_closing_separator_gets_one) {
    // Both folder lines lack the '/'. It is added to an absolute and to a relative folder alike,
    // and the status stays 0 because this is a warning and not an error.
    ASSERT_EQ(run(config_with({{4, "/data/images"}, {6, "out"}})), 0);
    EXPECT_EQ(FITS_PATH, "/data/images/");
    EXPECT_EQ(JPEG_PATH, "out/");
    // Searches the log instead of comparing it whole, since it may hold other lines, such as one
    // for FITS_PATH.
    EXPECT_NE(read_text_file(folder.path() / "tarvelox.log").find("*** WARNING: JPEG_PATH in tarvelox.config (line 6) "
                                                                  "does not end in '/': taken as the folder out/"),
              std::string::npos);
}

TEST_F(configure_file, more_than_64_steps_are_refused) {
    std::string text = config_with({});
    std::string steps;
    for (int i = 0; i < 65; ++i) steps += "11100000000 0.01\n";
    // The trailing comment marks the first step of the first list, so the new lines go in front of
    // it, inside that list.
    std::size_t at = text.find("11100000000 0.01 # Optimise orientation first");
    text.insert(at, steps);
    EXPECT_EQ(run(text), 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    // rfind with position 0 can match only at the start of the message, so this tests its
    // beginning.
    EXPECT_EQ(errors.messages()[0].rfind("Error: More than 64 optimisation steps", 0), 0u) << errors.messages()[0];
    // The list is full at 64 when the next step is refused; the steps already taken stay counted.
    EXPECT_EQ(PRE_SNE_OPT_VARS.count, 64);

    // Exactly 64 fit.
    errors.clear();
    text = config_with({});
    steps.clear();
    // 60 added steps and the four of the canonical file make 64.
    for (int i = 0; i < 60; ++i) steps += "11100000000 0.01\n";
    text.insert(text.find("11100000000 0.01 # Optimise orientation first"), steps);
    EXPECT_EQ(run(text), 0);
    EXPECT_EQ(PRE_SNE_OPT_VARS.count, 64);
}

TEST_F(configure_file, binary_junk_is_reported_not_crashed_on) {
    std::string junk;
    // 7919 is odd, so every run of 256 rounds yields each byte value once, including NUL, newline
    // and the bytes above 127. The product stays below 159 million and cannot overflow an int.
    for (int i = 0; i < 20000; ++i) junk += static_cast<char>((i * 7919) % 256);
    EXPECT_EQ(run(junk), 1);
    EXPECT_EQ(errors.messages().size(), 1u);
    // Only the beginning is compared, because the message goes on to quote the junk found in place
    // of the version.
    EXPECT_EQ(errors.messages()[0].rfind("Error: This is Tarvelox version 0.6.0.", 0), 0u);
}

TEST(config, read_line_keeps_printable_characters_only) {
    temp_folder folder;
    // The length is given because the text has a NUL inside, where a plain C string would end. It
    // counts 14 characters and the closing NUL, so the last line also carries a byte that has to
    // be dropped.
    write_text_file(folder.path() / "lines", std::string("ab\r\n\0c\x7f\x80z\nlast", 15));
    FILE* file = std::fopen((folder.path() / "lines").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[CONFIG_LINE_SIZE];
    config_read_line(file, buffer);
    EXPECT_STREQ(buffer, "ab");
    config_read_line(file, buffer);
    // The NUL and the byte 0x80 are gone while 0x7f stays. The NUL at the start of the line must
    // not end it, or "c" would be lost.
    EXPECT_STREQ(buffer, "c\x7fz");
    config_read_line(file, buffer);
    // The last line has no newline after it and is still returned in full.
    EXPECT_STREQ(buffer, "last");
    config_read_line(file, buffer);
    // Reading past the end gives an empty string, not the previous line again; the tests with
    // files cut short rely on this.
    EXPECT_STREQ(buffer, "");
    std::fclose(file);
}

}  // namespace
