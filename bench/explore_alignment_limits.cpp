// SPDX-License-Identifier: GPL-3.0-or-later
// How far the alignment reaches, and where it reports a wrong result as a
// success: generated pairs with a known orientation, varied one property at a
// time from a baseline inside the tested range (offsets, rotations, star
// count, noise, seeing, image size, hot pixels, the settings
// MAX_STARS_PATTERN and FITS_COMB_HOTPIXELS), and traps (mirrored subjects,
// small overlaps, sparse noisy fields, a changed pixel scale, unrelated
// fields), each run through the alignment run as the viewer runs it, on
// several seeds. Prints a Markdown table: how many runs aligned, how well,
// and how the others ended, then the totals.
//
//   explore_alignment_limits [--seeds N] [--only GROUP-PREFIX] [--value VALUE-PREFIX] [--jobs N]
//
// --only keeps the rows whose varied property starts with GROUP-PREFIX,
// --value those whose value does (say "0.25" for the quarter-scale rows).
//
// A run is judged by where the fitted orientation carries the subject's
// pixels: the worst distance from where the true orientation carries them,
// over a 9 x 9 grid of the subject frame (points that land on the template).
// A fit whose mirroring differs from the truth's is wrong whatever the
// distance. With --jobs N above 1, up to N rows are worked on at once, each in
// a child process with a folder of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "bench_support.h"
#include "core/config.h"
#include "core/log.h"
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
    bool unrelated_sky = false;    // the subject shows another piece of sky (its own seed)
};

// The baseline: a 2048 x 2048 pair, 500 stars a frame, seeing 3 px, sky 1000
// ADU with read noise 5 ADU, offset (37.3, -21.6) px, turned 2 degrees about
// the frame's centre.
constexpr int BASE_SIZE = 2048;
constexpr double BASE_X = 37.3, BASE_Y = -21.6, BASE_DEGREES = 2.0;

// The orientation that turns the frame by degrees about its centre, mirrored
// and scaled about it as asked, and then shifts it by (x, y).
void turn_about_centre(star_field_subject_params& subject, const star_field_params& sky, double degrees, double x,
                       double y, bool mirrored = false, double scale = 1.0) {
    star_field_set_orientation(
        subject, star_field_about_centre(sky.width, sky.height, degrees * DEGREE, x, y, mirrored, scale));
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

// Pairs that a rigid fit must not report as aligned unless it truly is.
void add_traps(std::vector<scenario>& list) {
    for (double degrees : {BASE_DEGREES, 0.0}) {
        scenario s = base_scenario("trap: mirrored subject, about the centre, baseline offset",
                                   "turned " + number(degrees) + " degrees");
        turn_about_centre(s.subject, s.sky, degrees, BASE_X, BASE_Y, true);
        list.push_back(s);
    }
    // A diagonal offset d leaves (1 - d / size)^2 of the frame shared.
    for (double share : {0.4, 0.3}) {
        const double d = BASE_SIZE * (1.0 - std::sqrt(share));
        scenario s = base_scenario("trap: frame shared with the template, diagonal offset, turned 2 degrees",
                                   number(share * 100) + "% (" + number(std::round(d)) + ", " +
                                       number(std::round(d)) + ")");
        turn_about_centre(s.subject, s.sky, BASE_DEGREES, d, d);
        list.push_back(s);
    }
    for (int stars : {20, 10}) {
        for (double noise : {50.0, 100.0}) {
            scenario s = base_scenario("trap: sparse field with read noise (sky 1000)",
                                       number(stars) + " stars, " + number(noise) + " ADU");
            s.sky.star_count = stars;
            s.sky.read_noise = noise;
            list.push_back(s);
        }
    }
    for (int hot : {10, 20, 100}) {
        scenario s = base_scenario("trap: hot pixels of 2000 to 40000 ADU, 20 stars in the frame", number(hot));
        s.sky.star_count = 20;
        s.sky.hot_pixel_count = hot;
        list.push_back(s);
    }
    for (double scale : {1.01, 1.05}) {
        scenario s = base_scenario("trap: subject pixel scale (template px per subject px), about the centre",
                                   number(scale));
        turn_about_centre(s.subject, s.sky, BASE_DEGREES, BASE_X, BASE_Y, false, scale);
        list.push_back(s);
    }
    for (int stars : {500, 20}) {
        scenario s = base_scenario("trap: unrelated fields (subject from another sky seed)",
                                   number(stars) + " stars");
        s.sky.star_count = stars;
        s.unrelated_sky = true;
        list.push_back(s);
    }
    for (double scale : {0.5, 2.0}) {
        scenario s = base_scenario("trap: unrelated fields at another pixel scale", number(scale));
        turn_about_centre(s.subject, s.sky, BASE_DEGREES, BASE_X, BASE_Y, false, scale);
        s.unrelated_sky = true;
        list.push_back(s);
    }
}

// Templates of another pixel scale: turned 30 degrees about the centre, the
// odd ones mirrored, and turned 135 and 250 degrees both as they are and
// mirrored, so that the scale search is seen at any rotation. Where the
// subject is the wider field its stars are seen 2 px wide, the template's as
// many times wider as the scale (the same seeing through both; the generated
// subject draws its stars as wide as the template's unless told).
void add_scales(std::vector<scenario>& list) {
    const double scales[] = {0.25, 0.5, 0.74, 0.9966, 1.05, 2.0, 4.0};
    auto add = [&list](double scale, double degrees, bool mirrored) {
        scenario s = base_scenario("pixel scale (template px per subject px), turned " + number(degrees) + " degrees",
                                   number(scale) + (mirrored ? " mirrored" : ""));
        if (scale > 1.5) {
            s.sky.fwhm = 2.0 * scale;
            s.subject.fwhm = 2.0;
        }
        turn_about_centre(s.subject, s.sky, degrees, BASE_X, BASE_Y, mirrored, scale);
        list.push_back(s);
    };
    int row = 0;
    for (double scale : scales) add(scale, 30.0, row++ % 2 == 1);
    for (double degrees : {135.0, 250.0})
        for (double scale : scales)
            for (bool mirrored : {false, true}) add(scale, degrees, mirrored);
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
    add_traps(list);
    add_scales(list);
    return list;
}

// Collects the last error message of a run.
std::string last_error;
void record_error(const char* message) { last_error = message; }

std::string failure_name(const std::string& message) {
    if (message.rfind("Error: Less than three stars", 0) == 0) return "fewer than 3 stars";
    if (message.rfind("Error: Attempted pattern recognition", 0) == 0) return "no match found";
    if (message.rfind("alignment_fit:", 0) == 0) return "no triplet match";
    if (message.rfind("Error: The alignment found could not be confirmed", 0) == 0) {
        if (message.find(" scatter by ") != std::string::npos) return "not confirmed: stars scatter";
        if (message.find("rule out chance") != std::string::npos) return "not confirmed: too few stars";
        return "not confirmed: too few agree";
    }
    std::string text = message.substr(0, 40);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '|', '/');
    return text;
}

// How a successful run is judged.
enum class verdict { aligned, rough, wrong };

struct run_outcome {
    bool succeeded = false;
    double mapping_error = 0.0;   // pixels, worst on the grid
    double rotation_error = 0.0;  // radians, wrapped into (-pi, pi]
    bool mirror_wrong = false;    // the fit's mirroring is not the truth's
    alignment_quality quality;    // as the run handed it back
    bool mirrored = false;        // the fit says the subject is mirrored
    std::string failure;
    double seconds = 0.0;

    verdict judged() const {
        if (mirror_wrong || mapping_error > WRONG_LIMIT) return verdict::wrong;
        return mapping_error <= ALIGNED_LIMIT ? verdict::aligned : verdict::rough;
    }
};

double worst_mapping_error(const star_field_params& sky, const star_field_orientation& truth,
                           const orientation& fitted) {
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const double xs = (sky.width - 1) * i / 8.0, ys = (sky.height - 1) * j / 8.0;
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            if (expected.x < 0 || expected.y < 0 || expected.x > sky.width - 1 || expected.y > sky.height - 1) continue;
            const pixel_point got = template_point_of(fitted, {xs, ys});
            worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
        }
    }
    return worst;
}

// The seed of the other sky an unrelated subject shows.
constexpr std::uint64_t UNRELATED_SEED_SHIFT = 5000;

run_outcome run_one(const scenario& s, std::uint64_t seed) {
    star_field_params sky = s.sky;
    sky.seed = seed;
    star_field_params subject_sky = sky;
    if (s.unrelated_sky) subject_sky.seed = seed + UNRELATED_SEED_SHIFT;
    star_field_subject_params subject = s.subject;
    subject.noise_seed = seed + 1000;
    run_outcome outcome;
    int status = 0;
    {
        quiet_console quiet;
        star_field_image_ptr template_field = star_field_make_template(sky, status);
        star_field_image_ptr subject_field = star_field_make_subject(subject_sky, subject, status);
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
        aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &outcome.quality);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (aligned == nullptr) {
        outcome.failure = failure_name(last_error);
        return outcome;
    }
    outcome.succeeded = true;
    // For unrelated fields the subject's nominal orientation stands in for
    // a truth there is none of: any fit is far from it.
    const star_field_orientation truth{subject.x_offset, subject.y_offset, subject.rotation, subject.mirrored,
                                       subject.scale};
    outcome.mapping_error = worst_mapping_error(sky, truth, fitted);
    outcome.rotation_error = std::remainder(fitted.rotation - subject.rotation, 2 * PI);
    outcome.mirrored = fitted.mirrored;
    outcome.mirror_wrong = fitted.mirrored != subject.mirrored;
    return outcome;
}

// The configuration the runs read: canonical, with the progress reports and
// warnings off, and the hot-pixel comb and the pattern stars as asked.
std::string quiet_configuration(const std::string& folder, bool comb_hot_pixels, int pattern_stars) {
    std::string text = quiet_config_text(folder, folder);
    if (comb_hot_pixels) text = with_comb(text);
    const std::string pattern = "USED FOR PATTERN RECOGNITION\n20\n";
    const std::size_t pattern_at = text.find(pattern);
    if (pattern_at != std::string::npos)
        text.replace(pattern_at, pattern.size(),
                     "USED FOR PATTERN RECOGNITION\n" + std::to_string(pattern_stars) + "\n");
    return text;
}

// What the quality of a run says: its triangle matches and, once the run
// fills them, the confirmed stars and their residual.
std::string quality_text(const alignment_quality& q, bool mirrored) {
    std::string text = std::to_string(q.matches) + " matches";
    if (q.compared > 0) {
        char more[96];
        std::snprintf(more, sizeof more, ", %d/%d confirmed, rms %.2f px", q.confirmed, q.compared, q.rms);
        text += more;
    }
    if (mirrored) text += ", mirrored";
    return text;
}

// One row of the table and the counts behind it.
struct scenario_result {
    int aligned = 0, rough = 0, wrong = 0, failed = 0;
    std::string row;
};

// Runs a scenario on every seed inside folder (the working directory for
// the runs, where the configuration is written) and makes its row.
scenario_result run_scenario(const scenario& s, int seeds, const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
    std::ofstream(folder / "tarvelox.config") << quiet_configuration(folder.string() + "/", s.comb_hot_pixels,
                                                                      s.pattern_stars);
    scenario_result result;
    double worst_error = 0.0, worst_rotation = 0.0, worst_wrong = 0.0, seconds = 0.0;
    int mirror_wrong = 0;
    std::vector<std::string> failures;
    const run_outcome* worst_success = nullptr;
    std::vector<run_outcome> outcomes;
    outcomes.reserve(static_cast<std::size_t>(seeds));
    for (int k = 0; k < seeds; ++k) {
        outcomes.push_back(run_one(s, 11 + 7 * static_cast<std::uint64_t>(k)));
        const run_outcome& o = outcomes.back();
        seconds += o.seconds;
        if (!o.succeeded) {
            ++result.failed;
            if (std::find(failures.begin(), failures.end(), o.failure) == failures.end())
                failures.push_back(o.failure);
            continue;
        }
        const verdict v = o.judged();
        if (worst_success == nullptr || v > worst_success->judged() ||
            (v == worst_success->judged() && o.mapping_error > worst_success->mapping_error)) {
            worst_success = &o;
        }
        if (v == verdict::aligned) {
            ++result.aligned;
            worst_error = std::max(worst_error, o.mapping_error);
            worst_rotation = std::max(worst_rotation, std::abs(o.rotation_error) / DEGREE);
        } else if (v == verdict::rough) {
            ++result.rough;
        } else {
            ++result.wrong;
            worst_wrong = std::max(worst_wrong, o.mapping_error);
            if (o.mirror_wrong) ++mirror_wrong;
        }
    }
    std::string failure_text = result.failed == 0 ? "-" : std::to_string(result.failed);
    for (std::size_t f = 0; f < failures.size(); ++f) failure_text += (f == 0 ? " (" : ", ") + failures[f];
    if (!failures.empty()) failure_text += ")";
    char error_text[32] = "-", rotation_text[32] = "-", wrong_text[64] = "-";
    if (result.aligned > 0) {
        std::snprintf(error_text, sizeof error_text, "%.2f", worst_error);
        std::snprintf(rotation_text, sizeof rotation_text, "%.3f", worst_rotation);
    }
    if (result.wrong > 0) {
        std::snprintf(wrong_text, sizeof wrong_text, "%d (%.0f", result.wrong, worst_wrong);
        std::string text = wrong_text;
        if (mirror_wrong > 0) text += ", mirroring wrong in " + std::to_string(mirror_wrong);
        std::snprintf(wrong_text, sizeof wrong_text, "%s)", text.c_str());
    }
    const std::string quality = worst_success == nullptr ? "-" : quality_text(worst_success->quality, worst_success->mirrored);
    char row[1024];
    std::snprintf(row, sizeof row, "| %s | %s | %d/%d | %s | %s | %s | %s | %s | %s | %.2f |", s.group.c_str(),
                  s.value.c_str(), result.aligned, seeds, error_text, rotation_text,
                  result.rough == 0 ? "-" : std::to_string(result.rough).c_str(), wrong_text, failure_text.c_str(),
                  quality.c_str(), seconds / seeds);
    result.row = row;
    return result;
}

// A result as a child hands it to the parent: the counts, then the row.
void save_result(const scenario_result& result, const std::filesystem::path& path) {
    std::ofstream(path) << result.aligned << ' ' << result.rough << ' ' << result.wrong << ' ' << result.failed
                        << '\n'
                        << result.row << '\n';
}

// The result a child left, or a row saying how it ended without one.
scenario_result load_result(const scenario& s, int seeds, const std::filesystem::path& path, int wait_status) {
    scenario_result result;
    std::ifstream in(path);
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 &&
        (in >> result.aligned >> result.rough >> result.wrong >> result.failed)) {
        in.ignore(1);
        std::getline(in, result.row);
        return result;
    }
    result = {};
    result.failed = seeds;
    const std::string how = WIFSIGNALED(wait_status) ? "signal " + std::to_string(WTERMSIG(wait_status))
                                                     : "exit " + std::to_string(WEXITSTATUS(wait_status));
    result.row = "| " + s.group + " | " + s.value + " | 0/" + std::to_string(seeds) + " | - | - | - | - | " +
                 std::to_string(seeds) + " (the bench's child ended by " + how + ") | - | - |";
    return result;
}

// Runs the scenarios in up to jobs child processes, each in a folder of its
// own under folder, and hands back their results in the scenarios' order.
// print is called for each result as soon as all before it are in.
template <typename Print>
void run_in_children(const std::vector<scenario>& list, int seeds, int jobs, const std::filesystem::path& folder,
                     Print print) {
    std::map<pid_t, std::size_t> running;
    std::vector<std::optional<scenario_result>> results(list.size());
    std::size_t next_start = 0, next_print = 0;
    while (next_print < list.size()) {
        while (next_start < list.size() && static_cast<int>(running.size()) < jobs) {
            const std::filesystem::path own = folder / ("row" + std::to_string(next_start));
            std::filesystem::create_directory(own);
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                save_result(run_scenario(list[next_start], seeds, own), folder / ("row" + std::to_string(next_start) + ".txt"));
                _exit(0);
            }
            if (child < 0) {
                std::perror("fork");
                results[next_start] = load_result(list[next_start], seeds, "", 1 << 8);
            } else {
                running[child] = next_start;
            }
            ++next_start;
        }
        if (!running.empty()) {
            int wait_status = 0;
            const pid_t done = waitpid(-1, &wait_status, 0);
            const auto found = running.find(done);
            if (found != running.end()) {
                const std::size_t index = found->second;
                running.erase(found);
                results[index] =
                    load_result(list[index], seeds, folder / ("row" + std::to_string(index) + ".txt"), wait_status);
                std::error_code ignored;
                std::filesystem::remove_all(folder / ("row" + std::to_string(index)), ignored);
            }
        }
        while (next_print < list.size() && results[next_print]) print(*results[next_print++]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 3, jobs = 1;
    std::string only, value;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--value") == 0 && i + 1 < argc) {
            value = argv[++i];
        } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: explore_alignment_limits [--seeds N] [--only GROUP-PREFIX] [--value VALUE-PREFIX] "
                                 "[--jobs N]\n");
            return 2;
        }
    }
    if (seeds < 1) seeds = 1;
    if (jobs < 1) jobs = 1;

    char folder_template[] = "/tmp/tarvelox-limits-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folder_template;
    const std::filesystem::path previous = std::filesystem::current_path();
    set_error_dialog_hook(record_error);

    std::printf("Generated pairs, %d seeds each. Baseline: %d x %d, 500 stars, seeing 3 px, sky 1000 ADU, read noise "
                "5 ADU, offset (%g, %g) px, turned %g degrees about the centre; one property varied at a time.\n"
                "Aligned: worst mapping error over the frame at most %g px; rough: up to %g px; wrong: more, or "
                "mirrored when the truth is not (or the other way round), yet reported as a success. Quality: as "
                "the run handed it back, for the worst successful run.\n\n",
                seeds, BASE_SIZE, BASE_SIZE, BASE_X, BASE_Y, BASE_DEGREES, ALIGNED_LIMIT, WRONG_LIMIT);
    std::printf("| varied | value | aligned | worst error, aligned (px) | worst rotation error, aligned (degrees) | "
                "rough | wrong (worst error, px) | failed (message) | quality, worst success | run (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    std::vector<scenario> list;
    for (const scenario& s : all_scenarios()) {
        if ((only.empty() || s.group.rfind(only, 0) == 0) && (value.empty() || s.value.rfind(value, 0) == 0))
            list.push_back(s);
    }
    scenario_result total;
    const auto print = [&total](const scenario_result& r) {
        total.aligned += r.aligned, total.rough += r.rough, total.wrong += r.wrong, total.failed += r.failed;
        std::printf("%s\n", r.row.c_str());
        std::fflush(stdout);
    };
    const auto start = std::chrono::steady_clock::now();
    if (jobs == 1) {
        for (const scenario& s : list) print(run_scenario(s, seeds, folder));
    } else {
        run_in_children(list, seeds, jobs, folder, print);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nTotal: %d runs, %d aligned, %d rough, %d wrong, %d failed (%zu rows, %.0f s wall time, %d "
                "job%s).\n",
                total.aligned + total.rough + total.wrong + total.failed, total.aligned, total.rough, total.wrong,
                total.failed, list.size(), wall, jobs, jobs == 1 ? "" : "s");

    set_error_dialog_hook(nullptr);
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
