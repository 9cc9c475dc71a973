// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment run on every ordered pair of real frames of one field, judged
// against a truth measured without the aligner: a rigid fit of independently
// found star centroids, for M13 of its many faint stars (the fit's own
// 1-sigma at the corner is printed beside it). The two headers' TAN WCS
// (PDS 110) and the cross-correlation of the smoothed frames, which takes no
// rotation, are shown beside it: every method that can is run on every
// field, so each truth is checked against the others and against its own
// closure around triples of frames. Prints the truths, then one Markdown row
// per run and a summary (the worst aligned error, the median of all runs).
//
//   real_pairs [--field NAME] [--truths-only]
//
// NAME is a field's name or its start ("PDS", "M27", "M13"). The real
// observations are those of tests/support/real_observations.h; without them
// the program says so and exits 0.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "bench_support.h"
#include "core/config.h"
#include "support/correlation_shift.h"
#include "support/fits_pixels.h"
#include "support/real_observations.h"
#include "support/rigid_star_fit.h"
#include "support/star_centroids.h"
#include "support/tan_wcs.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// A run that succeeded is aligned when its worst corner is at most
// ALIGNED_LIMIT from the truth, rough up to WRONG_LIMIT, and wrong (a wrong
// result reported as a success) beyond.
constexpr double ALIGNED_LIMIT = 1.0;  // pixels
constexpr double WRONG_LIMIT = 3.0;    // pixels

struct frame_file {
    std::string label;  // short name in the tables
    std::string file;   // inside the field's folder
};

// The values double as indices into pair_truth::by_method, which has three slots, so a new kind
// needs a larger array there, a case in truth_name and a place in the loops that list the kinds.
enum class truth_kind { wcs, stars, correlation };

const char* truth_name(truth_kind kind) {
    switch (kind) {
        case truth_kind::wcs: return "WCS";
        case truth_kind::stars: return "stars";
        case truth_kind::correlation: return "correlation";
    }
    return "?";
}

// Everything needed to measure and judge one target. all_fields fills it by position, so the order
// of the members matters.
struct field {
    std::string name;
    std::string folder;
    std::vector<frame_file> frames;
    truth_kind truth;
    star_centroid_settings stars;
    rigid_star_fit_settings fit;
    correlation_settings correlation;
};

std::vector<field> all_fields() {
    std::vector<field> fields;
    {
        // The empty braces at the end leave the star, fit and correlation settings at their own
        // defaults; the other two fields start the same way and then override single values.
        field f{"PDS 110", "pds110-lco-ogg",
                {{"1159", "ogg0m404-kb82-20170815-1159-e91.sci.fits"},
                 {"1160", "ogg0m404-kb82-20170815-1160-e91.fits.fz"},
                 {"0339", "ogg0m404-kb82-20170816-0339-e91.sci.fits"}},
                truth_kind::stars, {}, {}, {}};
        fields.push_back(f);
    }
    {
        field f{"M27", "als-m27-zwo", {}, truth_kind::stars, {}, {}, {}};
        // Only the number is kept as the label: "1069" is shown in the tables and stands for the
        // file Light_1069.fits.
        for (const char* n : {"1069", "1114", "1171", "1254", "1264", "1283"})
            f.frames.push_back({n, std::string("Light_") + n + ".fits"});
        f.stars.mosaic_2x2 = true;
        fields.push_back(f);
    }
    {
        field f{"M13", "m13-orion-seq", {}, truth_kind::stars, {}, {}, {}};
        for (const char* n : {"0001", "0002", "0003", "0004", "0005"})
            f.frames.push_back({n, std::string("M13_blue_") + n + ".fits"});
        // Stars down to 3 sigma of a 3 px smoothing: some 35 pairs a pair of
        // frames, each centred to about 1.5 px, fix the frame's corners to
        // about 0.7 px (the fit's own 1-sigma), closer than the
        // correlation, which ignores the rotation.
        f.stars.detection_smoothing = 3.0;
        f.stars.detection_sigmas = 3.0;
        f.fit.pair_radius = 3.0;
        f.correlation.smoothing = 3.0;
        f.correlation.search = 6;
        fields.push_back(f);
    }
    return fields;
}

using mapping = std::function<std::array<double, 2>(double, double)>;

// Each mapping here takes a pixel of the subject and returns the point of the template it falls
// on. Wrapping the fitted orientation in that form lets compare set it against any of the truths.
std::array<double, 2> fitted_to_template(const orientation& o, double xs, double ys) {
    const pixel_point at = template_point_of(o, {xs, ys});
    return {at.x, at.y};
}

struct mapping_difference {
    double centre = 0.0;  // pixels
    double corner = 0.0;  // pixels, the worst of the four
};

// Measures the distance between the two images of the same subject pixel, at the frame's centre
// and at its four corners. For two affine mappings that distance is convex over the frame, so the
// worst corner bounds the whole frame. Two pure shifts that differ by (0.3, 0.4) give 0.5 px at
// both places.
mapping_difference compare(const mapping& a, const mapping& b, int width, int height) {
    auto at = [&](double x, double y) {
        const std::array<double, 2> p = a(x, y), q = b(x, y);
        return std::hypot(p[0] - q[0], p[1] - q[1]);
    };
    // Coordinates run from 0 to size - 1, so a frame 101 pixels wide has its right edge at 100 and
    // its centre at 50.
    const double right = width - 1, bottom = height - 1;
    mapping_difference d;
    d.centre = at(right / 2, bottom / 2);
    for (double x : {0.0, right})
        for (double y : {0.0, bottom}) d.corner = std::max(d.corner, at(x, y));
    return d;
}

// The rotation a mapping applies, in the orientation's sense.
double rotation_of(const mapping& m, int width) {
    // Subtracting the image of the origin removes the shift. A step w along x becomes (w cos t, -w
    // sin t) under the rigid formula that print_truths prints, so atan2 gives -t and the minus
    // sign restores t.
    const std::array<double, 2> origin = m(0, 0), along_x = m(width - 1, 0);
    return -std::atan2(along_x[1] - origin[1], along_x[0] - origin[0]);
}

// The configuration the runs read: canonical, with progress reports and
// warnings off.
std::string quiet_configuration(const std::string& fits_path, const std::string& folder) {
    return quiet_config_text(fits_path, folder);
}

// Shortens an error message to fit one table cell. Line breaks count as spaces, leading blanks and
// runs of blanks collapse, and '|' turns into '/' because it would start a new Markdown column.
// With words = 2, "no  stars|found here" becomes "no stars/found".
std::string first_words(const std::string& message, std::size_t words) {
    std::string text;
    std::size_t count = 0;
    for (std::size_t i = 0; i < message.size() && count < words; ++i) {
        const char c = message[i];
        if (c == ' ' || c == '\n') {
            if (!text.empty() && text.back() != ' ') {
                ++count;
                if (count < words) text += ' ';
            }
        } else {
            text += c == '|' ? '/' : c;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What main measures once per frame and then reuses in every pair the frame belongs to. A frame
// with an empty wcs still takes part; only the WCS comparisons of its pairs drop out.
struct frame_data {
    pixel_frame pixels;
    star_centroid_list stars;
    correlation_frame smoothed;
    std::optional<tan_wcs> wcs;
};

// Every measurement of one ordered pair, and the one that judges the runs.
struct pair_truth {
    // An entry stays empty when its method gave no result for the pair, and readers must test it
    // before calling it.
    std::optional<mapping> by_method[3];  // indexed by truth_kind
    std::optional<rigid_star_fit> stars;
    std::optional<correlation_shift> correlation;
    // run_pairs skips a pair whose judging truth is empty, since calling an empty std::function
    // throws.
    mapping to_template;  // the judging truth; empty when its method failed
    // Used for the printed table only; the runs are judged by to_template itself.
    rigid_star_fit as_rigid;  // the judging truth as X, Y, rotation (a fit to it over the frame for the WCS)
    // Stays negative when the pair lacks a WCS on either frame or a star fit; the table then shows
    // a dash.
    double wcs_rms_on_stars = -1.0;  // residual of the paired stars under the WCS mapping, pixels
};

struct summary {
    int aligned = 0, rough = 0, wrong = 0, failed = 0;
    // Covers only runs graded as aligned, so it never exceeds ALIGNED_LIMIT. It is also 0 when no
    // run was aligned, which is why main looks at the aligned count first.
    double worst_aligned = 0.0;
    std::vector<double> corner_errors;  // of every run that succeeded, against the judging truth
};

// Takes its own copy because it sorts. An even count gives the mean of the two middle values: 0.2,
// 0.4, 0.9 and 5.0 give 0.65. An empty list gives 0.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rigid transform nearest to a mapping: a fit to it on a 9 x 9 grid.
rigid_star_fit rigid_from_mapping(const mapping& m, int width, int height) {
    // Treats the grid points as if they were stars: each one is a subject position, and its image
    // under the mapping is the matching template position, so the star fitter can be reused
    // unchanged.
    std::vector<star_centroid> on_template, on_subject;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            // Dividing by 8 puts the outer points exactly on the frame's edges: for a width of 801
            // the columns fall at 0, 100, ... 800.
            const double x = (width - 1) * i / 8.0, y = (height - 1) * j / 8.0;
            const std::array<double, 2> t = m(x, y);
            on_subject.push_back({x, y, 1.0});
            on_template.push_back({t[0], t[1], 1.0});
        }
    }
    rigid_star_fit_settings settings;
    // Raises the count to all 81 grid points, in place of the default meant for star lists.
    settings.voting_stars = static_cast<int>(on_subject.size());
    // A failed fit yields a default rigid_star_fit, which affects only the printed X, Y and
    // rotation, as the judging keeps using the mapping.
    return fit_rigid_transform(on_template, on_subject, width, height, settings).value_or(rigid_star_fit{});
}

// Worst corner disagreement between a -> c and a -> b -> c over all triples
// of frames, for one method; negative when the method lacks a pair.
double worst_closure(const std::vector<std::vector<pair_truth>>& truths, truth_kind kind, int width, int height) {
    // truths[t][s] maps subject s onto template t, so [b][c] followed by [a][b] carries a pixel of
    // c to a, and must land where [a][c] puts it directly.
    const std::size_t n = truths.size();
    const int k = static_cast<int>(kind);
    double worst = 0.0;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t c = 0; c < n; ++c) {
                // Only triples of three different frames count, in every order: 3 frames give 6
                // triples and 5 frames give 60. The diagonal of truths is never filled and must
                // not be read. With fewer than three frames the result is 0.
                if (a == b || b == c || a == c) continue;
                const auto &ab = truths[a][b].by_method[k], &bc = truths[b][c].by_method[k],
                           &ac = truths[a][c].by_method[k];
                // One missing pair gives up the whole method, because a maximum over the remaining
                // triples would not be comparable. A real closure is never negative, so -1 can't
                // be mistaken for one, and print_truths leaves the method out.
                if (!ab || !bc || !ac) return -1.0;
                const mapping through = [&](double x, double y) {
                    // The inner mapping has to run first, as its result is a position on frame b.
                    // With shifts of 2 px and 3 px the path gives 5 px; a direct shift of 5.2 px
                    // along the same axis then closes to 0.2 px.
                    const std::array<double, 2> on_b = (*bc)(x, y);
                    return (*ab)(on_b[0], on_b[1]);
                };
                worst = std::max(worst, compare(through, *ac, width, height).corner);
            }
    return worst;
}

// Gives the centre and the worst corner difference as one table cell, or "-" when either method
// has no mapping for the pair. The order of the two kinds makes no difference, since compare
// measures a distance.
std::string corner_difference(const pair_truth& truth, truth_kind one, truth_kind other, int width, int height) {
    const auto &a = truth.by_method[static_cast<int>(one)], &b = truth.by_method[static_cast<int>(other)];
    if (!a || !b) return "-";
    const mapping_difference d = compare(*a, *b, width, height);
    char text[48];
    std::snprintf(text, sizeof text, "%.2f / %.2f", d.centre, d.corner);
    return text;
}

void print_truths(const field& f, const std::vector<frame_data>& frames,
                  const std::vector<std::vector<pair_truth>>& truths) {
    std::printf("\n### %s: truths (%s)\n\n", f.name.c_str(), truth_name(f.truth));
    for (std::size_t i = 0; i < frames.size(); ++i)
        std::printf("- %s: %zu stars centred, FWHM %.2f px, noise %.1f ADU%s\n", f.frames[i].label.c_str(),
                    frames[i].stars.stars.size(), frames[i].stars.fwhm, frames[i].stars.noise,
                    frames[i].wcs ? ", TAN WCS" : "");
    // Needs at least one frame, which main ensures by calling this only for a field read
    // completely. The first frame's size stands for the whole field in the closures and the
    // differences below.
    const int width = frames[0].pixels.width, height = frames[0].pixels.height;
    std::printf("\nClosure (a -> c against a -> b -> c), worst corner over all triples:");
    for (truth_kind kind : {truth_kind::wcs, truth_kind::stars, truth_kind::correlation}) {
        const double closure = worst_closure(truths, kind, width, height);
        if (closure >= 0) std::printf(" %s %.3f px;", truth_name(kind), closure);
    }
    std::printf("\n\nTruth as x_T = x_S cos t + y_S sin t - X, y_T = -x_S sin t + y_S cos t - Y. Star fit: pairs used, "
                "rms residual, 1-sigma at the corner from the residuals. Differences between methods: centre / "
                "worst corner, px.\n\n");
    std::printf("| template -> subject | X (px) | Y (px) | t (mrad) | star fit: pairs, rms, 1-sigma corner (px) | "
                "WCS rms on the pairs (px) | stars - WCS | correlation - stars | correlation - WCS |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    // The outer index is the template and the inner one the subject, the same order as in truths,
    // and both directions of each pair get a row.
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (std::size_t s = 0; s < frames.size(); ++s) {
            if (s == t) continue;
            const pair_truth& truth = truths[t][s];
            std::printf("| %s -> %s | ", f.frames[t].label.c_str(), f.frames[s].label.c_str());
            // Both branches must close the same three columns, or the rest of the row would shift.
            // The rotation is held in radians and printed in milliradians, where 1 mrad moves a
            // point 1000 px from the pivot by about 1 px.
            if (truth.to_template)
                std::printf("%.3f | %.3f | %.3f | ", truth.as_rigid.x_offset, truth.as_rigid.y_offset,
                            truth.as_rigid.rotation * 1000);
            else
                std::printf("no truth | | | ");
            if (truth.stars)
                std::printf("%d, %.3f, %.3f | ", truth.stars->stars, truth.stars->rms, truth.stars->corner_uncertainty);
            else
                std::printf("no fit | ");
            if (truth.wcs_rms_on_stars >= 0)
                std::printf("%.3f | ", truth.wcs_rms_on_stars);
            else
                std::printf("- | ");
            std::printf("%s | %s | %s |\n",
                        corner_difference(truth, truth_kind::stars, truth_kind::wcs, width, height).c_str(),
                        corner_difference(truth, truth_kind::correlation, truth_kind::stars, width, height).c_str(),
                        corner_difference(truth, truth_kind::correlation, truth_kind::wcs, width, height).c_str());
        }
    }
}

// Runs the aligner on each ordered pair of one field, prints a row for it and returns the tally.
// It relies on truths having been filled by main for the same frames in the same order.
summary run_pairs(const field& f, const std::filesystem::path& folder, const std::vector<frame_data>& frames,
                  const std::vector<std::vector<pair_truth>>& truths) {
    summary sum;
    // Locals are destroyed in reverse order, so the working folder object ends before the
    // temporary folder it points to; keep the two declarations in this order.
    temp_folder work;
    // The aligner is given bare file names below, so the field's folder reaches it through this
    // configuration, with the trailing slash added here. The file has to exist before the first
    // run.
    write_text_file(work.path() / "tarvelox.config", quiet_configuration(folder.string() + "/", work.slash()));
    working_folder here(work.path());
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (std::size_t s = 0; s < frames.size(); ++s) {
            if (s == t) continue;
            const pair_truth& truth = truths[t][s];
            std::printf("| %s | %s -> %s | ", f.name.c_str(), f.frames[t].label.c_str(), f.frames[s].label.c_str());
            // A pair without a truth is not run at all and enters none of the four counts, so the
            // totals can be smaller than the number of ordered pairs.
            if (!truth.to_template) {
                std::printf("no truth | | | | | | | |\n");
                continue;
            }
            // Created anew for each pair, so the message shown on failure belongs to this run and
            // not to an earlier one.
            error_recorder errors;
            int status = 0;
            orientation fitted;
            alignment_quality quality;
            const auto start = std::chrono::steady_clock::now();
            image_ptr aligned;
            {
                // The inner scope holds quiet_console to the run alone; it must end before the
                // rest of the row is printed to the same output.
                quiet_console quiet;
                aligned = alignment_run(f.frames[t].file.c_str(), f.frames[s].file.c_str(), status, &fitted,
                                        &quality);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The subject's size is used because the mappings start from subject pixels.
            const int width = frames[s].pixels.width, height = frames[s].pixels.height;
            char truth_text[96];
            // Past the to_template check above, a field judged by its stars has truth.stars set,
            // because main builds that mapping from the star fit.
            if (f.truth == truth_kind::stars)
                std::snprintf(truth_text, sizeof truth_text, "stars, rms %.2f, 1-sigma corner %.2f", truth.stars->rms,
                              truth.stars->corner_uncertainty);
            else
                std::snprintf(truth_text, sizeof truth_text, "%s", truth_name(f.truth));
            // Either sign of failure is enough, a null image or a nonzero status. Such a run adds
            // no corner error, so it doesn't weigh on the median, and its dashes keep the columns
            // aligned.
            if (aligned == nullptr || status != 0) {
                ++sum.failed;
                // Takes the last message recorded, which first_words then cuts to six words.
                const std::string message = errors.messages().empty() ? "no message" : errors.messages().back();
                std::printf("failed: %s | - | - | - | - | - | %.2f | %s |\n", first_words(message, 6).c_str(), seconds,
                            truth_text);
                continue;
            }
            const mapping fit = [&](double x, double y) { return fitted_to_template(fitted, x, y); };
            const mapping_difference error = compare(fit, truth.to_template, width, height);
            // The remainder brings the difference into -pi to pi, so angles on both sides of the
            // half turn compare correctly: 3.1 minus -3.1 is 6.2, which becomes about -0.083 rad
            // instead of nearly a full turn.
            const double rotation_error =
                std::remainder(rotation_of(fit, width) - rotation_of(truth.to_template, width), 2 * PI);
            // Recorded before the grading, so the median includes rough and wrong runs as well as
            // aligned ones.
            sum.corner_errors.push_back(error.corner);
            // The worst corner against every other truth measured, as a check
            // on the judging one.
            std::string others;
            for (truth_kind kind : {truth_kind::wcs, truth_kind::stars, truth_kind::correlation}) {
                const auto& other = truth.by_method[static_cast<int>(kind)];
                // The judging kind is skipped because it would only repeat the worst corner
                // already in the row.
                if (kind == f.truth || !other) continue;
                char text[48];
                // The separator goes before every entry but the first, giving for example "WCS
                // 0.42, correlation 0.90".
                std::snprintf(text, sizeof text, "%s%s %.2f", others.empty() ? "" : ", ", truth_name(kind),
                              compare(fit, *other, width, height).corner);
                others += text;
            }
            const char* outcome = "aligned";
            // Both limits are inclusive: an error of exactly 1.0 px is aligned, 2.4 px is rough
            // and 3.1 px is wrong.
            if (error.corner <= ALIGNED_LIMIT) {
                ++sum.aligned;
                sum.worst_aligned = std::max(sum.worst_aligned, error.corner);
            } else if (error.corner <= WRONG_LIMIT) {
                ++sum.rough;
                outcome = "rough";
            } else {
                ++sum.wrong;
                outcome = "WRONG";
            }
            std::printf("%s | %.2f | %.2f | %.2f | %s | %d matches, %d/%d confirmed, rms %.2f, %s%s | %.2f | %s |\n",
                        outcome, error.corner, error.centre, rotation_error * 1000,
                        others.empty() ? "-" : others.c_str(), quality.matches, quality.confirmed, quality.compared,
                        quality.rms, transform_model_name(fitted.model), fitted.mirrored ? ", mirrored" : "",
                        seconds, truth_text);
            // Sends the row out as soon as its run ends, even when the output goes to a file or
            // pipe and would otherwise be held in a buffer.
            std::fflush(stdout);
        }
    }
    return sum;
}

// Compares only the start of the name and ignores case, so "m" selects both M27 and M13, and an
// empty request selects every field. The length test must come first, as the loop indexes name by
// the length of asked. The casts are needed because tolower is undefined for negative char values.
bool name_matches(const std::string& name, const std::string& asked) {
    if (asked.empty()) return true;
    if (asked.size() > name.size()) return false;
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(asked[i])))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string asked;
    bool truths_only = false;
    for (int i = 1; i < argc; ++i) {
        // A --field without a value after it fails this test and ends in the usage message with
        // exit code 2.
        if (std::strcmp(argv[i], "--field") == 0 && i + 1 < argc) {
            asked = argv[++i];
        } else if (std::strcmp(argv[i], "--truths-only") == 0) {
            truths_only = true;
        } else {
            std::fprintf(stderr, "usage: real_pairs [--field NAME] [--truths-only]\n");
            return 2;
        }
    }
    const std::filesystem::path data = real_observations_folder();
    if (data.empty()) {
        std::printf("real_pairs: no real observations (../shared/data/real beside the project): nothing to run.\n");
        return 0;
    }
    std::vector<field> fields = all_fields();
    // Filtering comes before any reading, so frames of fields not asked for are never opened.
    std::erase_if(fields, [&](const field& f) { return !name_matches(f.name, asked); });
    if (fields.empty()) {
        std::fprintf(stderr, "real_pairs: no field named %s (PDS 110, M27, M13)\n", asked.c_str());
        return 2;
    }

    // Indexed by field, then template, then subject. Both vectors keep one entry per field, also
    // for a field left out, so that the index k means the same in every loop below.
    std::vector<std::vector<std::vector<pair_truth>>> truths(fields.size());
    std::vector<std::vector<frame_data>> frames(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const field& f = fields[k];
        const std::filesystem::path folder = data / f.folder;
        bool complete = true;
        for (const frame_file& frame : f.frames) {
            std::optional<pixel_frame> pixels = read_fits_pixels(folder / frame.file);
            if (!pixels) {
                std::printf("%s: %s cannot be read; field left out\n", f.name.c_str(), frame.file.c_str());
                complete = false;
                break;
            }
            frame_data d;
            d.stars = find_star_centroids(*pixels, f.stars);
            d.smoothed = prepare_for_correlation(*pixels, f.correlation);
            d.wcs = read_tan_wcs(folder / frame.file);
            // The move has to come last, since the centroids and the smoothed frame are computed
            // from the pixels.
            d.pixels = std::move(*pixels);
            frames[k].push_back(std::move(d));
        }
        if (!complete) {
            // An empty frame list marks the field as left out; the loop over the alignment runs
            // tests for it. One unreadable frame is enough to drop the whole field.
            frames[k].clear();
            continue;
        }
        const std::size_t n = f.frames.size();
        // The diagonal entries, a frame against itself, keep their defaults and are skipped by
        // every reader.
        truths[k].assign(n, std::vector<pair_truth>(n));
        for (std::size_t t = 0; t < n; ++t) {
            for (std::size_t s = 0; s < n; ++s) {
                if (s == t) continue;
                pair_truth& truth = truths[k][t][s];
                const frame_data &tf = frames[k][t], &sf = frames[k][s];
                const int width = sf.pixels.width, height = sf.pixels.height;
                if (tf.wcs && sf.wcs) {
                    // Copied and then captured by value, so the stored mapping owns its data and
                    // doesn't depend on these locals, which end with this block. The star and
                    // correlation mappings do the same.
                    const tan_wcs a = *tf.wcs, b = *sf.wcs;
                    truth.by_method[static_cast<int>(truth_kind::wcs)] = [a, b](double x, double y) {
                        return subject_to_template(a, b, x, y);
                    };
                }
                truth.stars = fit_rigid_transform(tf.stars.stars, sf.stars.stars, width, height, f.fit);
                // Without a star fit the correlation has no starting point and stays empty too.
                // The signs are turned for it because the fit subtracts its offsets while the
                // correlation adds its shift: an offset X of 12 px means a start at dx = -12.
                if (truth.stars) {
                    const rigid_star_fit fit = *truth.stars;
                    truth.by_method[static_cast<int>(truth_kind::stars)] = [fit](double x, double y) {
                        return rigid_to_template(fit, x, y);
                    };
                    // The correlation starts from the star fit's shift.
                    truth.correlation =
                        correlate_shift(tf.smoothed, sf.smoothed, -fit.x_offset, -fit.y_offset, f.correlation);
                }
                if (truth.correlation) {
                    const correlation_shift shift = *truth.correlation;
                    truth.by_method[static_cast<int>(truth_kind::correlation)] = [shift](double x, double y) {
                        return std::array<double, 2>{x + shift.dx, y + shift.dy};
                    };
                }
                const auto& wcs = truth.by_method[static_cast<int>(truth_kind::wcs)];
                // Checks the headers against the stars: each paired subject star is sent through
                // the WCS mapping and compared with its template star. Two pairs that miss by 0.3
                // and 0.5 px give sqrt((0.09 + 0.25) / 2), about 0.41 px.
                if (wcs && truth.stars) {
                    double sum = 0;
                    for (const star_position_pair& p : truth.stars->pairs) {
                        const std::array<double, 2> mapped = (*wcs)(p.subject_x, p.subject_y);
                        sum += std::pow(mapped[0] - p.template_x, 2) + std::pow(mapped[1] - p.template_y, 2);
                    }
                    truth.wcs_rms_on_stars = std::sqrt(sum / truth.stars->pairs.size());
                }
                // If the field's chosen method failed here, to_template stays empty, even when
                // another method succeeded; no other truth takes its place.
                const auto& judging = truth.by_method[static_cast<int>(f.truth)];
                if (judging) {
                    truth.to_template = *judging;
                    truth.as_rigid = f.truth == truth_kind::stars ? *truth.stars
                                                                  : rigid_from_mapping(*judging, width, height);
                }
            }
        }
        print_truths(f, frames[k], truths[k]);
    }
    if (truths_only) return 0;

    std::printf("\n### Alignment runs\n\nOutcome by the worst corner's distance from the truth: aligned <= %g px, "
                "rough <= %g px, WRONG beyond (yet reported as a success).\n\n",
                ALIGNED_LIMIT, WRONG_LIMIT);
    std::printf("| field | template -> subject | outcome | worst corner (px) | centre (px) | rotation (mrad) | "
                "worst corner against the other truths (px) | quality, model | run (s) | truth |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    // A field left out keeps an all-zero summary, so it appears as "none aligned" in the last
    // line.
    std::vector<summary> summaries(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (!frames[k].empty()) summaries[k] = run_pairs(fields[k], data / fields[k].folder, frames[k], truths[k]);

    summary total;
    std::string worst;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        total.aligned += summaries[k].aligned;
        total.rough += summaries[k].rough;
        total.wrong += summaries[k].wrong;
        total.failed += summaries[k].failed;
        char text[160];
        if (summaries[k].aligned > 0)
            std::snprintf(text, sizeof text, "%s%s %.2f px (median of all runs %.2f px)", worst.empty() ? "" : ", ",
                          fields[k].name.c_str(), summaries[k].worst_aligned, median_of(summaries[k].corner_errors));
        else
            std::snprintf(text, sizeof text, "%s%s none aligned", worst.empty() ? "" : ", ", fields[k].name.c_str());
        worst += text;
    }
    std::printf("\nSummary: %d aligned, %d rough, %d wrong, %d failed; worst aligned error: %s.\n", total.aligned,
                total.rough, total.wrong, total.failed, worst.c_str());
    // The exit code is 0 whatever the outcomes, so a caller has to read the summary to learn of
    // wrong or failed runs.
    return 0;
}
