// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-search as scripts use it: the candidate list on standard output,
// the planes it writes, and its exit codes.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/version.h"
#include "platform/csv_reader.h"
#include "star_field/star_field.h"
#include "support/fits_edits.h"
#include "support/picture_fits.h"
#include "support/star_field_pair.h"
#include "support/tan_wcs.h"
#include "support/temp_folder.h"

namespace {

struct program_result {
    int status;
    std::string output;  // standard output alone
    std::string errors;  // standard error
};

// Runs tarvelox-search with the arguments in folder; the arguments are plain
// words chosen by the tests. A redirection of standard output among them
// takes the place of the capture.
program_result run_search(const temp_folder& folder, const std::string& arguments) {
    const std::string errors = (folder.path() / "stderr.txt").string();
    std::string command = "cd '" + folder.path().string() + "' && '" TARVELOX_SEARCH_BINARY "' " + arguments +
                          " 2>'" + errors + "'";
    FILE* pipe = popen(command.c_str(), "r");
    program_result result{-1, "", ""};
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors = read_text_file(errors);
    return result;
}

const double DEGREES = 180.0 / std::acos(-1.0);

const std::vector<std::string> HEADER = {"rank", "x",        "y",    "ra",         "dec",  "snr",
                                         "flux", "flux_err", "fwhm", "elongation", "score"};

// The subject's celestial WCS: a TAN projection about a field at
// RA 150, Dec +20 with 1 arcsecond pixels, turned a little.
constexpr tan_wcs SUBJECT_WCS = {384.5, 384.5, 150.0, 20.0, -2.7e-4, 3.0e-5, 3.0e-5, 2.7e-4};

// A supernova at this template pixel, in a subject moved by (14, -9) px and
// turned 0.02 rad with somewhat worse seeing.
constexpr double SUPERNOVA_X = 400.0, SUPERNOVA_Y = 300.0;

star_field_subject_params test_subject() {
    star_field_subject_params subject;
    subject.x_offset = 14.0;
    subject.y_offset = -9.0;
    subject.rotation = 0.02;
    subject.fwhm = 3.6;
    subject.supernova = star_field_supernova{SUPERNOVA_X, SUPERNOVA_Y, 800.0};
    return subject;
}

class search_program : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder.path() / "out");
        write_text_file(folder.path() / "tarvelox.config",
                        canonical_config_text(folder.slash(), folder.slash() + "out/"));
    }

    // t.fits and s.fits: the test sky with this many stars, the subject
    // test_subject()'s with the WCS.
    void write_pair(int stars = 300) {
        star_field_params params;
        params.width = params.height = 768;
        params.star_count = stars;
        ASSERT_EQ(write_star_field_pair(params, test_subject(), (folder.path() / "t.fits").string(),
                                        (folder.path() / "s.fits").string()),
                  0);
        ASSERT_TRUE(write_tan_wcs(folder.path() / "s.fits", SUBJECT_WCS));
    }

    csv_records records_of(const program_result& result) {
        std::optional<csv_records> records = csv_read(result.output);
        EXPECT_TRUE(records.has_value()) << result.output;
        return records.value_or(csv_records{});
    }

    temp_folder folder;
};

// Where the supernova lies in the subject.
star_field_point supernova_in_subject() {
    const star_field_subject_params subject = test_subject();
    return star_field_to_subject({subject.x_offset, subject.y_offset, subject.rotation, false, 1.0}, SUPERNOVA_X,
                                 SUPERNOVA_Y);
}

struct fits_plane {
    int bitpix = 0;
    long width = 0, height = 0;
    std::vector<float> pixels;
    std::string object;
    double crval1 = 0, crval2 = 0, cd11 = 0;
    std::string history;  // every HISTORY line, one after the other
};

fits_plane read_plane(const std::filesystem::path& path) {
    fits_plane plane;
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    if (status != 0) return plane;
    long axes[2] = {0, 0};
    fits_get_img_type(file, &plane.bitpix, &status);
    fits_get_img_size(file, 2, axes, &status);
    plane.width = axes[0];
    plane.height = axes[1];
    plane.pixels.resize(static_cast<std::size_t>(axes[0] * axes[1]));
    long first[2] = {1, 1};
    fits_read_pix(file, TFLOAT, first, static_cast<long long>(plane.pixels.size()), nullptr, plane.pixels.data(),
                  nullptr, &status);
    char object[FLEN_VALUE] = "";
    fits_read_key(file, TSTRING, "OBJECT", object, nullptr, &status);
    plane.object = object;
    fits_read_key(file, TDOUBLE, "CRVAL1", &plane.crval1, nullptr, &status);
    fits_read_key(file, TDOUBLE, "CRVAL2", &plane.crval2, nullptr, &status);
    fits_read_key(file, TDOUBLE, "CD1_1", &plane.cd11, nullptr, &status);
    int cards = 0;
    fits_get_hdrspace(file, &cards, nullptr, &status);
    for (int i = 1; i <= cards; ++i) {
        char card[FLEN_CARD] = "";
        fits_read_record(file, i, card, &status);
        if (std::string(card).rfind("HISTORY", 0) == 0) plane.history += std::string(card) + "\n";
    }
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0) << path;
    return plane;
}

}  // namespace

// The injected supernova comes first, at its place and on the sky where the
// subject's WCS puts that place; the report has its header row and plain
// numbers.
TEST_F(search_program, finds_the_new_star_first_at_its_place_and_sky_position) {
    write_pair();
    const program_result result = run_search(folder, "t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.errors;
    const csv_records records = records_of(result);
    ASSERT_GE(records.size(), 2u) << result.output;
    EXPECT_EQ(records[0], HEADER);
    const std::vector<std::string>& first = records[1];
    ASSERT_EQ(first.size(), HEADER.size());
    EXPECT_EQ(first[0], "1");
    const star_field_point truth = supernova_in_subject();
    const double x = std::stod(first[1]), y = std::stod(first[2]);
    EXPECT_LE(std::hypot(x - truth.x, y - truth.y), 1.5) << x << "," << y << " against " << truth.x << "," << truth.y;
    const std::array<double, 2> sky = pixel_to_sky(SUBJECT_WCS, x, y);
    EXPECT_NEAR(std::stod(first[3]), sky[0] * DEGREES, 1e-5);
    EXPECT_NEAR(std::stod(first[4]), sky[1] * DEGREES, 1e-5);
    EXPECT_GT(std::stod(first[5]), 5.0);  // snr
    EXPECT_GT(std::stod(first[6]), 0.0);  // flux
    // Ranks count up from 1 and scores fall; nothing but the report on standard output.
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i][0], std::to_string(i));
        if (i > 1) {
            EXPECT_LE(std::stod(records[i][10]), std::stod(records[i - 1][10]));
        }
    }
    EXPECT_NE(result.errors.find("tarvelox-search:"), std::string::npos) << "progress goes to standard error";
    EXPECT_NE(read_text_file(folder.path() / "tarvelox.log").find("tarvelox-search:"), std::string::npos);

    // A threshold no peak reaches gives the header alone, and still success.
    const program_result none = run_search(folder, "--threshold=1e6 t.fits s.fits");
    EXPECT_EQ(none.status, 0) << none.errors;
    EXPECT_EQ(records_of(none), csv_records{HEADER});
}

// Both planes come out as float FITS files with the subject's OBJECT and WCS
// and HISTORY lines that say what they are; the border the kernel cannot
// reach is NaN, and the supernova stands out in both.
TEST_F(search_program, writes_the_difference_and_significance_as_float_fits_with_the_subjects_header) {
    write_pair();
    const program_result result = run_search(folder, "--difference d.fits --significance=sig.fits t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.errors;
    const star_field_point truth = supernova_in_subject();
    struct case_ {
        const char* file;
        const char* what;
        float least_at_supernova;
    };
    for (const case_& c : {case_{"d.fits", "difference", 100.0f}, case_{"sig.fits", "significance", 10.0f}}) {
        SCOPED_TRACE(c.file);
        const fits_plane plane = read_plane(folder.path() / "out" / c.file);
        EXPECT_EQ(plane.bitpix, FLOAT_IMG);
        ASSERT_EQ(plane.width, 768);
        ASSERT_EQ(plane.height, 768);
        EXPECT_EQ(plane.object, "NGC 1234");
        EXPECT_DOUBLE_EQ(plane.crval1, SUBJECT_WCS.crval1);
        EXPECT_DOUBLE_EQ(plane.crval2, SUBJECT_WCS.crval2);
        EXPECT_DOUBLE_EQ(plane.cd11, SUBJECT_WCS.cd11);
        EXPECT_NE(plane.history.find(std::string("Tarvelox search: ") + c.what), std::string::npos) << plane.history;
        EXPECT_NE(plane.history.find("Template: t.fits"), std::string::npos) << plane.history;
        EXPECT_NE(plane.history.find("Kernel: scale"), std::string::npos) << plane.history;
        EXPECT_NE(plane.history.find("tarvelox-search " TARVELOX_VERSION), std::string::npos) << plane.history;
        EXPECT_TRUE(std::isnan(plane.pixels[0])) << "the frame's border is masked";
        const std::size_t at = static_cast<std::size_t>(std::lround(truth.y)) * 768 + std::lround(truth.x);
        EXPECT_GT(plane.pixels[at], c.least_at_supernova);
    }
}

// A field too sparse for a kernel is still searched through the brightness
// match; the plane's HISTORY says so and why.
TEST_F(search_program, a_sparse_field_falls_back_to_the_brightness_match_and_says_why) {
    write_pair(25);
    const program_result result = run_search(folder, "--difference=d.fits t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.errors;
    const csv_records records = records_of(result);
    ASSERT_GE(records.size(), 2u) << result.output;
    const star_field_point truth = supernova_in_subject();
    EXPECT_LE(std::hypot(std::stod(records[1][1]) - truth.x, std::stod(records[1][2]) - truth.y), 1.5);
    const fits_plane plane = read_plane(folder.path() / "out/d.fits");
    EXPECT_NE(plane.history.find("Kernel: none, brightness match"), std::string::npos) << plane.history;
    EXPECT_NE(plane.history.find("too few clean stars"), std::string::npos) << plane.history;
}

// With --rejected the report gains a reason column: the candidates first
// with it empty, then the rejected detections each with its reason.
TEST_F(search_program, rejected_detections_follow_the_candidates_with_their_reasons) {
    write_pair();
    const program_result result = run_search(folder, "--rejected --threshold 4 t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.errors;
    const csv_records records = records_of(result);
    ASSERT_GE(records.size(), 3u) << result.output;
    std::vector<std::string> header = HEADER;
    header.push_back("reason");
    EXPECT_EQ(records[0], header);
    std::size_t row = 1;
    for (; row < records.size() && records[row].back().empty(); ++row) EXPECT_EQ(records[row][0], std::to_string(row));
    ASSERT_GE(row, 2u) << "the supernova is kept";
    ASSERT_LT(row, records.size()) << "noise and star residuals at threshold 4 give rejected peaks:\n" << result.output;
    for (; row < records.size(); ++row) {
        ASSERT_EQ(records[row].size(), header.size());
        EXPECT_FALSE(records[row].back().empty()) << "a reason for every row after the candidates";
    }
}

// Exit status 1 for a pair that cannot be aligned, 2 for a usage error or an
// output that cannot be written; neither leaves a report on standard output.
TEST_F(search_program, refusals_and_usage_errors_have_their_exit_codes) {
    write_pair();
    const std::string template_before = read_text_file(folder.path() / "t.fits");
    struct case_ {
        const char* arguments;
        int status;
        const char* said;  // in standard error
    };
    for (const case_& c : {case_{"--threshold 0 t.fits s.fits", 2, "threshold"},
                           case_{"--threshold=-3 t.fits s.fits", 2, "threshold"},
                           case_{"--threshold five t.fits s.fits", 2, "threshold"},
                           case_{"--threshold nan t.fits s.fits", 2, "threshold"},
                           case_{"--threshold inf t.fits s.fits", 2, "threshold"},
                           case_{"--bogus t.fits s.fits", 2, "--bogus"},
                           case_{"t.fits s.fits --difference", 2, "requires an argument"},
                           case_{"t.fits", 2, "TEMPLATE and SUBJECT"},
                           case_{"t.fits s.fits extra.fits", 2, "TEMPLATE and SUBJECT"},
                           case_{"--difference ../t.fits t.fits s.fits", 2, "is not written"},
                           case_{"--significance=x.fits --difference=x.fits t.fits s.fits", 2, "same file"},
                           case_{"t.fits missing.fits", 1, "missing.fits"}}) {
        SCOPED_TRACE(c.arguments);
        const program_result result = run_search(folder, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find(c.said), std::string::npos) << result.errors;
    }
    EXPECT_EQ(read_text_file(folder.path() / "t.fits"), template_before) << "the refused output left it alone";

    // A report that cannot be written is a failure, not an empty answer.
    EXPECT_EQ(run_search(folder, "t.fits s.fits >/dev/full").status, 2);

    const program_result help = run_search(folder, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: tarvelox-search"), std::string::npos);
    const program_result version = run_search(folder, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("tarvelox-search (Tarvelox) " TARVELOX_VERSION "\n", 0), 0u) << version.output;
}

// Against an 8-bit picture template the search still runs and lists, and
// standard error and the log say why its list is not to be trusted; a
// 16-bit template gives no such line.
TEST_F(search_program, an_8_bit_picture_template_is_warned_of) {
    write_pair();
    ASSERT_TRUE(write_picture_fits(folder.path() / "t.fits", folder.path() / "t8.fits"));
    const std::string warning = "tarvelox-search: *** WARNING: The template is an 8-bit picture";
    struct case_ {
        const char* template_name;
        bool warned;
    };
    for (const case_& c : {case_{"t8.fits", true}, case_{"t.fits", false}}) {
        SCOPED_TRACE(c.template_name);
        std::filesystem::remove(folder.path() / "tarvelox.log");
        const program_result result = run_search(folder, std::string(c.template_name) + " s.fits");
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(records_of(result).at(0), HEADER);
        EXPECT_EQ(result.errors.find(warning) != std::string::npos, c.warned) << result.errors;
        EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log").find(warning) != std::string::npos, c.warned);
    }
}

// A pair without stars cannot be aligned: exit status 1 with the
// alignment's reason, and no report.
TEST_F(search_program, a_pair_without_stars_is_refused) {
    write_pair(0);
    const program_result result = run_search(folder, "t.fits s.fits");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("rror"), std::string::npos) << result.errors;
}
