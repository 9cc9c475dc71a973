// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-night as a user runs it: a small generated night, read back from
// its report, its aligned files and its candidates, with one and with four
// threads, and the ways a night cannot start.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "platform/csv_reader.h"
#include "support/picture_fits.h"
#include "support/temp_folder.h"

namespace {

// Drives the tarvelox-night binary through a shell on images generated afresh for each test, and
// judges it by its exit status, its standard error, the CSV report and the FITS files in the out
// folder. SetUp writes the configuration and turns the rows of NIGHT into image files; the tests
// then call run_night with a command line and compare the results with those same rows. NIGHT is
// thus both the input and the expected outcome, and its rows must stay in the order of the report.
// The program is started inside the fixture's folder, so the configuration and the images have to
// be in place before run_night is called.
struct program_result {
    // The exit code, or -1 when the pipe could not be opened or the shell did not exit normally.
    // No test expects -1, so both cases show up as a failed comparison.
    int status;
    std::string output;
};

// Runs tarvelox-night with the arguments in folder; the arguments are plain
// words chosen by the tests. Only standard error is kept: the pairs' logs go
// to standard output.
program_result run_night(const std::filesystem::path& folder, const std::string& arguments) {
    // The order of the redirections matters: standard error is first joined to the pipe, and only
    // then is standard output sent to /dev/null. The other way round both would be discarded and
    // output would stay empty. The arguments are left unquoted so that the shell splits them into
    // words.
    const std::string command =
        "cd '" + folder.string() + "' && '" TARVELOX_NIGHT_BINARY "' " + arguments + " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    program_result result{-1, ""};
    if (pipe == nullptr) return result;
    // A line longer than 4095 characters arrives in several pieces, which the appending joins
    // again. Reading goes on to the end of the stream, so the program can finish writing before
    // pclose waits for it.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    // pclose gives a wait status, not an exit code, so the code has to be unpacked with the macros
    // before a test can compare it with 1 or 2.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// One generated pair: the subject's file, and its template's (none when
// empty); the sky's seed; the subject's orientation against its template.
struct night_case {
    std::string subject;
    std::string template_name;
    std::string object;
    std::string subject_date;
    std::uint64_t template_seed;  // the subject's sky has seed 1 + its row; another seed makes an unrelated field
    double x_offset;
    double y_offset;
    double rotation;
    bool new_star;  // the subject shows a star its template lacks, at NEW_STAR
};

// A new star of 800 ADU above a sky of 1000, at this template pixel.
constexpr double NEW_STAR_X = 120.0, NEW_STAR_Y = 170.0;

constexpr int FIELD_SIZE = 300;

void write_pair(const std::filesystem::path& images, const night_case& pair, std::uint64_t sky_seed, int& status) {
    star_field_params params;
    params.width = params.height = FIELD_SIZE;
    params.star_count = 80;
    params.seed = sky_seed;
    params.object = pair.object;
    star_field_subject_params subject;
    subject.x_offset = pair.x_offset;
    subject.y_offset = pair.y_offset;
    subject.rotation = pair.rotation;
    subject.date_obs = pair.subject_date;
    if (pair.new_star) subject.supernova = star_field_supernova{NEW_STAR_X, NEW_STAR_Y, 800.0};
    auto subject_field = star_field_make_subject(params, subject, status);
    if (subject_field == nullptr) return;
    star_field_write_fits(*subject_field, (images / pair.subject).c_str(), 16, status);
    if (pair.template_name.empty()) return;
    params.seed = pair.template_seed != 0 ? pair.template_seed : sky_seed;
    auto template_field = star_field_make_template(params, status);
    if (template_field == nullptr) return;
    star_field_write_fits(*template_field, (images / pair.template_name).c_str(), 16, status);
}

// In the report's (time) order. A subject in a sub-folder with a comma in its
// name, one without a template, and one whose template of the same OBJECT
// shows another sky.
const std::vector<night_case> NIGHT = {
    {"subjects/z_first.fits", "templates/ngc100.fits", "NGC 100", "2005-11-01T20:00:00", 0, 6.0, -4.0, 0.01, true},
    {"subjects/deep/ngc,200.fits", "templates/ngc200.fits", "NGC 200", "2005-11-01T21:00:00", 0, -9.0, 5.0, -0.02,
     true},
    {"subjects/m_lonely.fits", "", "NGC 300", "2005-11-01T22:00:00", 0, 0.0, 0.0, 0.0, false},
    {"subjects/a_unrelated.fits", "templates/ngc400.fits", "NGC 400", "2005-11-01T23:00:00", 77, 3.0, 2.0, 0.0,
     false},
};

const std::vector<std::string> HEADER = {"subject", "template", "object",    "status",   "x_offset",
                                         "y_offset", "rotation", "mirrored", "matches",  "confirmed",
                                         "compared", "rms",      "seconds",  "message",  "scale",
                                         "model"};

class night_program : public testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path images = folder.path() / "images";
        std::filesystem::create_directories(images / "subjects/deep");
        std::filesystem::create_directories(images / "templates");
        std::filesystem::create_directories(folder.path() / "out");
        // The tests name folders relative to the images folder configured here: "subjects" means
        // images/subjects. The report's name is taken from the folder in which the program runs.
        write_text_file(folder.path() / "tarvelox.config",
                        canonical_config_text(folder.slash() + "images/", folder.slash() + "out/"));
        int status = 0;
        for (std::size_t i = 0; i < NIGHT.size(); ++i) write_pair(images, NIGHT[i], 1 + i, status);
        // A template of the first object, observed later, that shows another
        // sky: it comes first by name, but the earlier one is the pair's.
        star_field_params other;
        other.width = other.height = FIELD_SIZE;
        other.star_count = 80;
        other.seed = 99;
        other.object = "NGC 100";
        other.date_obs = "2004-12-01T00:00:00";
        auto later_template = star_field_make_template(other, status);
        if (later_template != nullptr)
            star_field_write_fits(*later_template, (images / "templates/a_later_ngc100.fits").c_str(), 16, status);
        // One status runs through all the generator calls and is checked once. A fatal failure in
        // SetUp keeps the test body from running on an incomplete night.
        ASSERT_EQ(status, 0);
    }

    // An unreadable report is noted as a failure and returned as no records, so the caller's check
    // of the size stops the test before any row is indexed.
    csv_records read_report(const std::string& name) {
        const auto records = csv_read(read_text_file(folder.path() / name));
        EXPECT_TRUE(records.has_value());
        return records.value_or(csv_records{});
    }

    // The framework builds a new fixture for each test, so removing the configuration in one test
    // cannot disturb another.
    temp_folder folder;
};

TEST_F(night_program, aligns_the_night_in_time_order_with_one_or_four_threads) {
    // The unrelated pair fails, so the night ends with status 1.
    const program_result one = run_night(folder.path(), "--threads 1 --write-aligned subjects templates one.csv");
    ASSERT_EQ(one.status, 1) << one.output;
    const program_result four = run_night(folder.path(), "--write-aligned --threads 4 subjects templates four.csv");
    ASSERT_EQ(four.status, 1) << four.output;

    csv_records report = read_report("one.csv");
    ASSERT_EQ(report.size(), NIGHT.size() + 1);
    EXPECT_EQ(report[0], HEADER);
    for (std::size_t i = 0; i < NIGHT.size(); ++i) {
        const night_case& expected = NIGHT[i];
        const std::vector<std::string>& row = report[i + 1];
        ASSERT_EQ(row.size(), HEADER.size()) << i;
        EXPECT_EQ(row[0], expected.subject);
        EXPECT_EQ(row[1], expected.template_name);
        std::string identifier = expected.object;
        std::erase(identifier, ' ');
        EXPECT_EQ(row[2], identifier);
        if (expected.template_name.empty()) {
            EXPECT_EQ(row[3], "no template");
            EXPECT_NE(row[13], "");
        } else if (expected.template_seed != 0) {
            EXPECT_EQ(row[3], "failed");
            EXPECT_EQ(row[13].rfind("Error", 0), 0u) << row[13];
            EXPECT_EQ(row[4], "");
            EXPECT_EQ(row[15], "");
        } else {
            EXPECT_EQ(row[3], "aligned") << row[13];
            EXPECT_NEAR(std::atof(row[4].c_str()), expected.x_offset, 0.5) << expected.subject;
            EXPECT_NEAR(std::atof(row[5].c_str()), expected.y_offset, 0.5) << expected.subject;
            EXPECT_NEAR(std::atof(row[6].c_str()), expected.rotation, 0.003) << expected.subject;
            EXPECT_EQ(row[7], "0");
            EXPECT_GE(std::atoi(row[9].c_str()), 5);
            EXPECT_LE(std::atoi(row[9].c_str()), std::atoi(row[10].c_str()));
            EXPECT_EQ(row[13], "");
            EXPECT_EQ(row[14], "1.000000");
            EXPECT_EQ(row[15], "rigid");
        }
    }

    // The same report from four threads, apart from the time each pair took.
    csv_records other = read_report("four.csv");
    ASSERT_EQ(other.size(), report.size());
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i][12] = other[i][12] = "";
        EXPECT_EQ(other[i], report[i]) << i;
    }

    // The aligned templates: the subject's path below its folder, flattened;
    // none for the pairs that did not align.
    const std::vector<std::pair<std::string, bool>> outputs = {{"z_first_aligned.fits", true},
                                                               {"deep_ngc,200_aligned.fits", true},
                                                               {"m_lonely_aligned.fits", false},
                                                               {"a_unrelated_aligned.fits", false}};
    for (const auto& [name, written] : outputs) {
        const std::filesystem::path path = folder.path() / "out" / name;
        ASSERT_EQ(std::filesystem::exists(path), written) << name;
        if (!written) continue;
        fitsfile* file = nullptr;
        int status = 0;
        long axes[2] = {0, 0};
        int bitpix = 0;
        fits_open_diskfile(&file, path.c_str(), READONLY, &status);
        fits_get_img_equivtype(file, &bitpix, &status);
        fits_get_img_size(file, 2, axes, &status);
        fits_close_file(file, &status);
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(bitpix, USHORT_IMG) << name;
        EXPECT_EQ(axes[0], FIELD_SIZE) << name;
        EXPECT_EQ(axes[1], FIELD_SIZE) << name;
    }
    // Without the search nothing of it is written.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "candidates.csv"));
    EXPECT_NE(one.output.find("4/4 pairs"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("2 aligned, 1 failed, 1 without a template"), std::string::npos) << one.output;
}

// The search: the report's two columns, candidates.csv beside it with the
// new star first in each pair that has one, a picture of every candidate and
// a page that names them all, with the file names' markup characters
// escaped.
TEST_F(night_program, search_lists_the_new_stars_with_their_pictures_and_a_page) {
    const std::string marked = "subjects/deep/<b>&\"q'.fits";
    std::filesystem::rename(folder.path() / "images/subjects/deep/ngc,200.fits", folder.path() / "images" / marked);
    const program_result result =
        run_night(folder.path(), "--search --threshold 5 --stamps out/pictures --threads 2 subjects templates r.csv");
    ASSERT_EQ(result.status, 1) << result.output;  // the unrelated pair fails

    const std::vector<std::string> subject_order = {"subjects/z_first.fits", marked, "subjects/m_lonely.fits",
                                                    "subjects/a_unrelated.fits"};
    const std::vector<std::string> stems = {"z_first", "deep_<b>&\"q'", "", ""};
    const std::vector<std::string> addresses = {"z_first", "deep_%3Cb%3E%26%22q%27", "", ""};
    csv_records report = read_report("r.csv");
    ASSERT_EQ(report.size(), NIGHT.size() + 1);
    std::vector<std::string> header = HEADER;
    header.insert(header.end(), {"candidates", "best_snr"});
    EXPECT_EQ(report[0], header);

    const csv_records candidates = read_report("candidates.csv");
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], (std::vector<std::string>{"subject", "template", "rank", "x", "y", "ra", "dec", "snr",
                                                      "flux", "flux_err", "fwhm", "elongation", "score",
                                                      "template_8bit"}));
    const std::string page = read_text_file(folder.path() / "out/pictures/index.html");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("subjects/deep/&lt;b&gt;&amp;&quot;q&#39;.fits"), std::string::npos);

    std::size_t row = 1;  // the next record of candidates.csv
    for (std::size_t i = 0; i < NIGHT.size(); ++i) {
        const night_case& pair = NIGHT[i];
        const std::vector<std::string>& line = report[i + 1];
        SCOPED_TRACE(subject_order[i]);
        ASSERT_EQ(line.size(), header.size());
        EXPECT_EQ(line[0], subject_order[i]);
        if (!pair.new_star) {
            // Not searched: no template, or no alignment.
            EXPECT_EQ(line[16], "");
            EXPECT_EQ(line[17], "");
            continue;
        }
        EXPECT_EQ(line[3], "aligned") << line[13];
        const int count = std::atoi(line[16].c_str());
        ASSERT_GE(count, 1) << line[16];
        const star_field_point expected =
            star_field_to_subject({pair.x_offset, pair.y_offset, pair.rotation, false, 1.0}, NEW_STAR_X, NEW_STAR_Y);
        for (int rank = 1; rank <= count; ++rank, ++row) {
            ASSERT_LT(row, candidates.size());
            const std::vector<std::string>& found = candidates[row];
            ASSERT_EQ(found.size(), 14u);
            EXPECT_EQ(found[13], "0");  // 16-bit templates
            EXPECT_EQ(found[0], subject_order[i]);
            EXPECT_EQ(found[1], pair.template_name);
            EXPECT_EQ(found[2], std::to_string(rank));
            if (rank == 1) {
                EXPECT_NEAR(std::atof(found[3].c_str()), expected.x, 1.5);
                EXPECT_NEAR(std::atof(found[4].c_str()), expected.y, 1.5);
                EXPECT_EQ(found[7], line[17]);  // best_snr is rank 1's
            }
            // Its picture, a JPEG, and the page's link to it.
            const std::string suffix = "_" + std::to_string(rank) + ".jpg";
            const std::string bytes = read_text_file(folder.path() / "out/pictures" / (stems[i] + suffix));
            ASSERT_GE(bytes.size(), 3u) << stems[i] + suffix;
            EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF") << stems[i] + suffix;
            EXPECT_NE(page.find("src=\"" + addresses[i] + suffix + "\""), std::string::npos) << addresses[i];
        }
    }
    EXPECT_EQ(row, candidates.size());
    EXPECT_NE(result.output.find(std::to_string(candidates.size() - 1) + " candidates in 2 pairs searched"),
              std::string::npos)
        << result.output;
}

// A pair whose template is an 8-bit picture is searched all the same; its
// candidates carry template_8bit 1 and the night's log says why, while the
// pair of a 16-bit template carries 0.
TEST_F(night_program, candidates_against_an_8_bit_picture_template_are_flagged) {
    const std::filesystem::path images = folder.path() / "images";
    ASSERT_TRUE(write_picture_fits(images / "templates/ngc200.fits", images / "templates/ngc200.fits"));
    const program_result result = run_night(folder.path(), "--search --threads 2 subjects templates r.csv");
    const csv_records candidates = read_report("candidates.csv");
    ASSERT_FALSE(candidates.empty()) << result.output;
    ASSERT_EQ(candidates[0].back(), "template_8bit");
    int flagged = 0, plain = 0;
    for (std::size_t row = 1; row < candidates.size(); ++row) {
        const std::vector<std::string>& found = candidates[row];
        ASSERT_EQ(found.size(), candidates[0].size());
        const bool picture = found[1] == "templates/ngc200.fits";
        EXPECT_EQ(found.back(), picture ? "1" : "0") << found[0];
        ++(picture ? flagged : plain);
    }
    EXPECT_GE(flagged, 1) << "the 8-bit pair was searched";
    EXPECT_GE(plain, 1) << "the 16-bit pair was searched";
    const std::string log = read_text_file(folder.path() / "tarvelox.log");
    const std::string warning = "tarvelox-night: *** WARNING: The template is an 8-bit picture";
    const std::size_t said = log.find(warning);
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, said + 1), std::string::npos) << "said for that pair alone";
}

// A night whose every pair aligned or had no template ends with status 0.
TEST_F(night_program, a_night_without_failures_ends_with_status_zero) {
    std::filesystem::remove(folder.path() / "images/subjects/a_unrelated.fits");
    const program_result result = run_night(folder.path(), "subjects templates r.csv");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("2 aligned, 0 failed, 1 without a template"), std::string::npos) << result.output;
}

// Every file of the night that cannot be read is a failed row with its
// reason, after the pairs, and counts as failed; a readable file that is no
// image (notes) is no part of the night.
TEST_F(night_program, files_that_cannot_be_read_are_failed_rows) {
    std::filesystem::remove(folder.path() / "images/subjects/a_unrelated.fits");
    const std::filesystem::path subjects = folder.path() / "images/subjects";
    ASSERT_EQ(mkfifo((subjects / "pipe.fits").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/null", subjects / "device.fits");
    std::filesystem::create_directory_symlink(folder.path() / "no-such-folder", subjects / "gone");
    write_text_file(subjects / "broken.fits", "SIMPLE  = T, and nothing more");
    write_text_file(subjects / "notes.txt", "seeing 2 arcsec");
    write_text_file(folder.path() / "images/templates/broken_template.fits", "not a header");

    const program_result result = run_night(folder.path(), "--threads 2 subjects templates r.csv");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("2 aligned, 5 failed, 1 without a template"), std::string::npos) << result.output;
    const csv_records report = read_report("r.csv");
    ASSERT_EQ(report.size(), 1u + 3u + 5u);
    struct unread_row {
        std::size_t column;  // 0 subject, 1 template
        std::string name;
        std::string reason;
    };
    const std::vector<unread_row> expected = {
        {0, "subjects/broken.fits", "it cannot be read as an image"},
        {0, "subjects/device.fits", "it is not a regular file"},
        {0, "subjects/gone", "No such file or directory"},
        {0, "subjects/pipe.fits", "it is not a regular file"},
        {1, "templates/broken_template.fits", "it cannot be read as an image"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string>& row = report[4 + i];
        SCOPED_TRACE(expected[i].name);
        ASSERT_EQ(row.size(), HEADER.size());
        EXPECT_EQ(row[expected[i].column], expected[i].name);
        EXPECT_EQ(row[1 - expected[i].column], "");
        EXPECT_EQ(row[3], "failed");
        EXPECT_NE(row[13].find(expected[i].reason), std::string::npos) << row[13];
    }
}

// Nothing the night writes replaces what it reads, an image under FITS_PATH,
// or a file a link leads to outside the folder written to.
TEST_F(night_program, never_writes_over_an_observation_or_through_a_link_out_of_its_folder) {
    const std::filesystem::path images = folder.path() / "images";
    const std::string observation_text = read_text_file(images / "subjects/z_first.fits");
    std::filesystem::create_directory(folder.path() / "elsewhere");
    write_text_file(folder.path() / "elsewhere/victim.txt", "victim");
    write_text_file(images / "loose.fits", "SIMPLE  =                    T");
    std::filesystem::create_symlink(folder.path() / "elsewhere/victim.txt", folder.path() / "out/r.csv");
    struct refusal_case {
        std::string report;
        std::string says;
    };
    for (const refusal_case& c : {refusal_case{"images/subjects/z_first.fits", "it is an observation of this night"},
                                  refusal_case{"images/loose.fits", "it is an image under FITS_PATH"},
                                  refusal_case{"out/r.csv", "it leads outside"}}) {
        const program_result result = run_night(folder.path(), "subjects templates " + c.report);
        EXPECT_EQ(result.status, 2) << c.report << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot write the report " + c.report + ": " + c.says), std::string::npos)
            << result.output;
    }
    EXPECT_EQ(read_text_file(images / "subjects/z_first.fits"), observation_text);
    EXPECT_EQ(read_text_file(images / "loose.fits"), "SIMPLE  =                    T");
    EXPECT_EQ(read_text_file(folder.path() / "elsewhere/victim.txt"), "victim");

    // The aligned templates: one name is a link out of JPEG_PATH, and with
    // JPEG_PATH the subjects' own folder another is an observation there.
    std::filesystem::create_symlink(folder.path() / "elsewhere/victim.txt", folder.path() / "out/z_first_aligned.fits");
    program_result result = run_night(folder.path(), "--write-aligned subjects templates linked.csv");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(read_text_file(folder.path() / "elsewhere/victim.txt"), "victim");
    csv_records report = read_report("linked.csv");
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1][3], "failed");
    EXPECT_NE(report[1][13].find("it leads outside"), std::string::npos) << report[1][13];
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "out/deep_ngc,200_aligned.fits"));

    std::filesystem::copy_file(images / "subjects/z_first.fits", images / "subjects/z_first_aligned.fits");
    const std::string aligned_observation = read_text_file(images / "subjects/z_first_aligned.fits");
    write_text_file(folder.path() / "tarvelox.config",
                    canonical_config_text(folder.slash() + "images/", folder.slash() + "images/subjects/"));
    result = run_night(folder.path(), "--write-aligned subjects templates inside.csv");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(read_text_file(images / "subjects/z_first_aligned.fits"), aligned_observation);
    report = read_report("inside.csv");
    bool refused = false;
    for (const std::vector<std::string>& row : report) {
        if (row[0] == "subjects/z_first.fits") {
            refused = true;
            EXPECT_EQ(row[3], "failed");
            EXPECT_NE(row[13].find("it is an observation of this night"), std::string::npos) << row[13];
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(night_program, refuses_bad_usage_and_missing_folders_and_reports_an_unwritable_report) {
    struct refusal_case {
        std::string arguments;
        int status;
        std::string says;
    };
    const std::vector<refusal_case> cases = {
        {"", 1, "Usage: tarvelox-night"},
        {"subjects templates", 1, "expected SUBJECTS_FOLDER"},
        {"--threads 0 subjects templates r.csv", 1, "--threads needs"},
        {"--threads subjects templates r.csv", 1, "--threads needs"},
        {"--fast subjects templates r.csv", 1, "unknown option --fast"},
        {"nowhere templates r.csv", 1, "'nowhere' is not a folder"},
        {"subjects subjects/z_first.fits r.csv", 1, "'subjects/z_first.fits' is not a folder"},
        {"subjects templates no/such/folder/r.csv", 2, "cannot write the report"},
        {"subjects templates /dev/full", 2, "cannot write the report"},
        {"--threshold 3 subjects templates r.csv", 1, "--threshold and --stamps go with --search"},
        {"--stamps pictures subjects templates r.csv", 1, "--threshold and --stamps go with --search"},
        {"--search --threshold 0 subjects templates r.csv", 1, "--threshold needs a number above 0"},
        {"--search --threshold=x subjects templates r.csv", 1, "--threshold needs a number above 0"},
        {"--search --stamps= subjects templates r.csv", 1, "--stamps needs a folder"},
        {"--search subjects templates out/candidates.csv", 2, "cannot be named candidates.csv"},
        {"--search --stamps images/subjects/z_first.fits subjects templates r.csv", 2, "cannot write the pictures"},
    };
    for (const refusal_case& c : cases) {
        const program_result result = run_night(folder.path(), c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
    }
    std::filesystem::remove(folder.path() / "tarvelox.config");
    const program_result unconfigured = run_night(folder.path(), "subjects templates r.csv");
    EXPECT_EQ(unconfigured.status, 1) << unconfigured.output;
    EXPECT_NE(unconfigured.output.find("tarvelox.config"), std::string::npos) << unconfigured.output;
}

}  // namespace
