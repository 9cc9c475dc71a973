// How far the alignment reaches: generated pairs with a known orientation,
// varied one property at a time from a baseline inside the tested range
// (offsets, rotations, star count, noise, seeing, image size, hot pixels, and
// the settings MAX_STARS_PATTERN and FITS_COMB_HOTPIXELS), each run through
// the alignment run as the viewer runs it, on several seeds.
// Prints a Markdown table: how many runs aligned, how well, and how the others
// ended.
//
//   explore_alignment_limits [--seeds N] [--only GROUP-PREFIX]
//
// A run is judged by where the fitted orientation carries the subject's
// pixels: the worst distance from where the true orientation carries them,
// over a 9 x 9 grid of the subject frame (points that land on the template).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "shell/config.h"
#include "shell/log.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEGREE = PI / 180.0;

// A run that succeeded is aligned when its worst mapping error is at most
// ALIGNED_LIMIT, roughly aligned up to WRONG_LIMIT, and wrong (a wrong result
// reported as a success) beyond.
constexpr double ALIGNED_LIMIT = 1.0;  // pixels
constexpr double WRONG_LIMIT = 3.0;    // pixels

struct scenario {
    std::string group;
    std::string value;
    star_field_params sky;
    star_field_subject_params subject;
    bool comb_hot_pixels = false;  // FITS_COMB_HOTPIXELS
    int pattern_stars = 20;        // MAX_STARS_PATTERN
};

// The baseline: a 2048 x 2048 pair, 500 stars a frame, seeing 3 px, sky 1000
// ADU with read noise 5 ADU, offset (37.3, -21.6) px, turned 2 degrees about
// the frame's centre.
constexpr int BASE_SIZE = 2048;
constexpr double BASE_X = 37.3, BASE_Y = -21.6, BASE_DEGREES = 2.0;

// The orientation that turns the frame by degrees about its centre and then
// shifts it by (x, y).
void turn_about_centre(star_field_subject_params& subject, const star_field_params& sky, double degrees, double x,
                       double y) {
    const double theta = degrees * DEGREE;
    const double cx = (sky.width - 1) / 2.0, cy = (sky.height - 1) / 2.0;
    subject.rotation = theta;
    subject.x_offset = cx * std::cos(theta) + cy * std::sin(theta) - cx + x;
    subject.y_offset = -cx * std::sin(theta) + cy * std::cos(theta) - cy + y;
}

scenario base_scenario(const std::string& group, const std::string& value) {
    scenario s{group, value, {}, {}};
    s.sky.width = s.sky.height = BASE_SIZE;
    s.sky.star_count = 500;
    s.sky.fwhm = 3.0;
    turn_about_centre(s.subject, s.sky, BASE_DEGREES, BASE_X, BASE_Y);
    return s;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::vector<scenario> all_scenarios() {
    std::vector<scenario> list;
    list.push_back(base_scenario("baseline", "-"));
    for (double d : {100.0, 200.0, 300.0, 400.0, 450.0, 500.0}) {
        scenario s = base_scenario("offset (px), no rotation", "(" + number(d + 0.37) + ", " + number(-(d / 2 + 0.81)) + ")");
        turn_about_centre(s.subject, s.sky, 0.0, d + 0.37, -(d / 2 + 0.81));
        list.push_back(s);
    }
    for (double d : {-500.0, 500.0, 750.0, 1000.0, 1250.0}) {
        scenario s = base_scenario("offset (px), no rotation", "(" + number(d) + ", " + number(d) + ")");
        turn_about_centre(s.subject, s.sky, 0.0, d, d);
        list.push_back(s);
    }
    for (double degrees : {5.0, 10.0, 15.0, 20.0, 30.0, 45.0, 60.0, 90.0, 120.0, 150.0, 180.0, -30.0, -90.0, -150.0}) {
        scenario s = base_scenario("rotation (degrees) about the centre", number(degrees));
        turn_about_centre(s.subject, s.sky, degrees, BASE_X, BASE_Y);
        list.push_back(s);
    }
    for (int stars : {200, 100, 50, 30, 20, 12, 8, 5}) {
        scenario s = base_scenario("stars in the frame, 20 ADU to saturation", number(stars));
        s.sky.star_count = stars;
        list.push_back(s);
    }
    for (int stars : {20, 10, 6, 4, 3}) {
        scenario s = base_scenario("stars in the frame, all above 2000 ADU", number(stars));
        s.sky.star_count = stars;
        s.sky.faintest_peak = 2000.0;
        list.push_back(s);
    }
    for (int pattern : {10, 40, 60}) {
        scenario s = base_scenario("MAX_STARS_PATTERN", number(pattern));
        s.pattern_stars = pattern;
        list.push_back(s);
    }
    for (int pattern : {10, 40, 60}) {
        scenario s = base_scenario("MAX_STARS_PATTERN, 30 stars in the frame", number(pattern));
        s.sky.star_count = 30;
        s.pattern_stars = pattern;
        list.push_back(s);
    }
    for (double noise : {20.0, 50.0, 100.0, 200.0, 400.0, 800.0}) {
        scenario s = base_scenario("read noise (ADU, sky 1000)", number(noise));
        s.sky.read_noise = noise;
        list.push_back(s);
    }
    for (double peak : {5000.0, 2000.0, 1000.0, 500.0, 300.0, 200.0, 150.0, 100.0}) {
        scenario s = base_scenario("brightest star (ADU above the sky)", number(peak));
        s.sky.brightest_peak = peak;
        list.push_back(s);
    }
    for (double fwhm : {1.0, 1.5, 2.0, 5.0, 8.0, 12.0}) {
        scenario s = base_scenario("seeing FWHM (px)", number(fwhm));
        s.sky.fwhm = fwhm;
        list.push_back(s);
    }
    for (double fwhm : {4.5, 6.0, 9.0}) {
        scenario s = base_scenario("subject seeing FWHM (px), template 3", number(fwhm));
        s.subject.fwhm = fwhm;
        list.push_back(s);
    }
    for (int size : {256, 512, 1024, 4096}) {
        scenario s = base_scenario("image size (px, 500 stars)", number(size) + " x " + number(size));
        s.sky.width = s.sky.height = size;
        turn_about_centre(s.subject, s.sky, BASE_DEGREES, BASE_X * size / BASE_SIZE, BASE_Y * size / BASE_SIZE);
        list.push_back(s);
    }
    for (int hot : {3, 10, 20, 100}) {
        scenario s = base_scenario("hot pixels of 2000 to 40000 ADU (fixed on the detector)", number(hot));
        s.sky.hot_pixel_count = hot;
        list.push_back(s);
    }
    {
        scenario s = base_scenario("hot pixels of 2000 to 40000 ADU, FITS_COMB_HOTPIXELS on", "20");
        s.sky.hot_pixel_count = 20;
        s.comb_hot_pixels = true;
        list.push_back(s);
    }
    {
        scenario s = base_scenario("hot pixels of 2000 to 40000 ADU, MAX_STARS_PATTERN 60", "20");
        s.sky.hot_pixel_count = 20;
        s.pattern_stars = 60;
        list.push_back(s);
    }
    for (int hot : {20, 100}) {
        scenario s = base_scenario("hot pixels of 100 to 2000 ADU", number(hot));
        s.sky.hot_pixel_count = hot;
        s.sky.hot_pixel_peak = 2000.0;
        list.push_back(s);
    }
    return list;
}

// Collects the last error message of a run.
std::string last_error;
void record_error(const char* message) { last_error = message; }

std::string failure_name(const std::string& message) {
    if (message.rfind("Error: Less than three stars", 0) == 0) return "fewer than 3 stars";
    if (message.rfind("Error: Attempted pattern recognition", 0) == 0) return "no match found";
    if (message.rfind("alignment_fit:", 0) == 0) return "no triplet match";
    std::string text = message.substr(0, 40);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '|', '/');
    return text;
}

// The alignment's messages go to standard output; the table goes there too,
// so they are sent to /dev/null while a run works.
class quiet_console {
public:
    quiet_console() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr) {
            dup2(fileno(null), STDOUT_FILENO);
            std::fclose(null);
        }
    }
    ~quiet_console() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    quiet_console(const quiet_console&) = delete;
    quiet_console& operator=(const quiet_console&) = delete;

private:
    int saved_ = -1;
};

struct run_outcome {
    bool succeeded = false;
    double mapping_error = 0.0;   // pixels, worst on the grid
    double rotation_error = 0.0;  // radians, wrapped into (-pi, pi]
    std::string failure;
    double seconds = 0.0;
};

double worst_mapping_error(const star_field_params& sky, const star_field_orientation& truth,
                           const orientation& fitted) {
    const star_field_orientation fit{fitted.x_offset, fitted.y_offset, fitted.rotation};
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const double xs = (sky.width - 1) * i / 8.0, ys = (sky.height - 1) * j / 8.0;
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            if (expected.x < 0 || expected.y < 0 || expected.x > sky.width - 1 || expected.y > sky.height - 1)
                continue;
            const star_field_point got = star_field_to_template(fit, xs, ys);
            worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
        }
    }
    return worst;
}

run_outcome run_one(const scenario& s, std::uint64_t seed) {
    star_field_params sky = s.sky;
    sky.seed = seed;
    star_field_subject_params subject = s.subject;
    subject.noise_seed = seed + 1000;
    run_outcome outcome;
    int status = 0;
    {
        quiet_console quiet;
        star_field_image_ptr template_field = star_field_make_template(sky, status);
        star_field_image_ptr subject_field = star_field_make_subject(sky, subject, status);
        if (status == 0) star_field_write_fits(*template_field, "template.fits", 16, status);
        if (status == 0) star_field_write_fits(*subject_field, "subject.fits", 16, status);
    }
    if (status != 0) {
        outcome.failure = "pair not generated: " + failure_name(last_error);
        return outcome;
    }
    last_error.clear();
    orientation fitted;
    const auto start = std::chrono::steady_clock::now();
    image_ptr aligned;
    {
        quiet_console quiet;
        aligned = alignment_run("template.fits", "subject.fits", status, &fitted);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (aligned == nullptr) {
        outcome.failure = failure_name(last_error);
        return outcome;
    }
    outcome.succeeded = true;
    const star_field_orientation truth{subject.x_offset, subject.y_offset, subject.rotation};
    outcome.mapping_error = worst_mapping_error(sky, truth, fitted);
    outcome.rotation_error = std::remainder(fitted.rotation - subject.rotation, 2 * PI);
    return outcome;
}

// The configuration the runs read: canonical, with the progress reports and
// warnings off, and the hot-pixel comb and the pattern stars as asked.
std::string quiet_configuration(const std::string& folder, bool comb_hot_pixels, int pattern_stars) {
    std::string text = canonical_config_text(folder, folder);
    for (const char* name : {"DISPLAY_WARNINGS", "MAIN_VERBOSE", "TARVELOX_FITS_VERBOSE"}) {
        const std::string on = std::string("(var ") + name + ")\nTRUE";
        const std::size_t at = text.find(on);
        if (at != std::string::npos) text.replace(at, on.size(), std::string("(var ") + name + ")\nFALSE");
    }
    const std::string comb = "(var FITS_COMB_HOTPIXELS)\nFALSE";
    const std::size_t at = text.find(comb);
    if (comb_hot_pixels && at != std::string::npos)
        text.replace(at, comb.size(), "(var FITS_COMB_HOTPIXELS)\nTRUE");
    const std::string pattern = "USED FOR PATTERN RECOGNITION\n20\n";
    const std::size_t pattern_at = text.find(pattern);
    if (pattern_at != std::string::npos)
        text.replace(pattern_at, pattern.size(),
                     "USED FOR PATTERN RECOGNITION\n" + std::to_string(pattern_stars) + "\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: explore_alignment_limits [--seeds N] [--only GROUP-PREFIX]\n");
            return 2;
        }
    }
    if (seeds < 1) seeds = 1;

    char folder_template[] = "/tmp/tarvelox-limits-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folder_template;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    set_error_dialog_hook(record_error);

    std::printf("Generated pairs, %d seeds each. Baseline: %d x %d, 500 stars, seeing 3 px, sky 1000 ADU, read noise "
                "5 ADU, offset (%g, %g) px, turned %g degrees about the centre; one property varied at a time.\n"
                "Aligned: worst mapping error over the frame at most %g px; rough: up to %g px; wrong: more, yet "
                "reported as a success.\n\n",
                seeds, BASE_SIZE, BASE_SIZE, BASE_X, BASE_Y, BASE_DEGREES, ALIGNED_LIMIT, WRONG_LIMIT);
    std::printf("| varied | value | aligned | worst error, aligned (px) | worst rotation error, aligned (degrees) | "
                "rough | wrong (worst error, px) | failed (message) | run (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const scenario& s : all_scenarios()) {
        if (!only.empty() && s.group.rfind(only, 0) != 0) continue;
        std::ofstream(folder / "tarvelox.config") << quiet_configuration(folder.string() + "/", s.comb_hot_pixels,
                                                                          s.pattern_stars);
        int aligned = 0, rough = 0, wrong = 0;
        double worst_error = 0.0, worst_rotation = 0.0, worst_wrong = 0.0, seconds = 0.0;
        std::vector<std::string> failures;
        for (int k = 0; k < seeds; ++k) {
            const run_outcome o = run_one(s, 11 + 7 * static_cast<std::uint64_t>(k));
            seconds += o.seconds;
            if (!o.succeeded) {
                if (std::find(failures.begin(), failures.end(), o.failure) == failures.end())
                    failures.push_back(o.failure);
                continue;
            }
            if (o.mapping_error <= ALIGNED_LIMIT) {
                ++aligned;
                worst_error = std::max(worst_error, o.mapping_error);
                worst_rotation = std::max(worst_rotation, std::abs(o.rotation_error) / DEGREE);
            } else if (o.mapping_error <= WRONG_LIMIT) {
                ++rough;
            } else {
                ++wrong;
                worst_wrong = std::max(worst_wrong, o.mapping_error);
            }
        }
        const int failed = seeds - aligned - rough - wrong;
        std::string failure_text = failed == 0 ? "-" : std::to_string(failed);
        for (std::size_t f = 0; f < failures.size(); ++f) failure_text += (f == 0 ? " (" : ", ") + failures[f];
        if (!failures.empty()) failure_text += ")";
        char error_text[32] = "-", rotation_text[32] = "-", wrong_text[48] = "-";
        if (aligned > 0) {
            std::snprintf(error_text, sizeof error_text, "%.2f", worst_error);
            std::snprintf(rotation_text, sizeof rotation_text, "%.3f", worst_rotation);
        }
        if (wrong > 0) std::snprintf(wrong_text, sizeof wrong_text, "%d (%.0f)", wrong, worst_wrong);
        std::printf("| %s | %s | %d/%d | %s | %s | %s | %s | %s | %.2f |\n", s.group.c_str(), s.value.c_str(),
                    aligned, seeds, error_text, rotation_text, rough == 0 ? "-" : std::to_string(rough).c_str(),
                    wrong_text, failure_text.c_str(), seconds / seeds);
        std::fflush(stdout);
    }

    set_error_dialog_hook(nullptr);
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
