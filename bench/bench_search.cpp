// SPDX-License-Identifier: GPL-3.0-or-later
// The search end to end: point sources of the subject's own PSF injected on
// bare sky, on extended light (a galaxy, a nebula) and beside stars at S/N 3
// to 30, the pair aligned, PSF-matched and searched; what is found within
// the match radius, what else is kept (where it is and what it is near), the time of
// psf_match + find_candidates and the peak memory.
//
//   bench_search            generated pairs (2048 x 2048) and, when present, the real pairs
//   bench_search DIR        the real pairs in DIR (default ../shared/data/real from the project root)
//   bench_search DIR N      generated pair N only
//   bench_search DIR time   the time and memory only
//   bench_search DIR real   the real pairs only
// With BENCH_SEARCH_DEBUG set, each missed injection of S/N 7 or more is
// printed with the significance and difference at its place
// (BENCH_SEARCH_DEBUG=S with S of 3 or more: of S/N S or more).
// BENCH_SEARCH_SKY_ONLY set stops each pair after its search without
// injections (its sky level and false candidates).
// BENCH_SEARCH_THRESHOLD=T searches at significance T instead of the
// default, and BENCH_SEARCH_MIN_SNR=S asks a fitted S/N of S, to see what
// a lower threshold or a looser cut gains and costs.
//
// S/N of an injection: its flux over the error of an optimal fit of its
// profile on the difference, flux * sqrt(sum P^2 / noise^2) / score_deviation,
// P its light in the difference per unit flux (measured by injecting it
// without noise), with the noise plane of the difference with the injection
// (its own Poisson noise included, as for any real source) and the raw
// score's deviation of the search on the pair without injections: the error
// such a fit really has where the noise is correlated.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "align/star_detect.h"
#include "bench_support.h"
#include "image/import.h"
#include "search/candidates.h"
#include "search/psf_match.h"
#include "star_field/star_field.h"

namespace {

// A kept candidate matches an injection within max(1.5 px, half the
// difference's FWHM): a faint source's centre scatters in proportion to its
// width, so a fixed 1.5 px loses fair finds of a wide PSF at S/N 5. The
// tables give the finds within the fixed 1.5 px as well.
constexpr double FIXED_MATCH_RADIUS = 1.5;
double match_radius(const psf_matched_difference& d) {
    return std::max(FIXED_MATCH_RADIUS, 0.5 * 2.3548 * d.psf_sigma);
}
// Rounds of the flux calibration: the S/N's dependence on the flux through
// the source's own noise is weak, and three rounds settle it to a percent.
constexpr int CALIBRATION_ROUNDS = 3;
const std::vector<double> SNR_BINS = {3, 4, 5, 6, 7, 10, 15, 20, 30};
enum place_kind { bare_sky, extended_light, beside_star, kinds };
const char* const KIND_NAMES[kinds] = {"bare sky", "extended light", "beside a star"};

struct point {
    double x = 0.0, y = 0.0;
};

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// A pair as the search meets it, with what is known about its defects.
struct search_pair {
    std::string name;
    image_ptr subject;
    image_ptr aligned;
    star_detection subject_stars;
    std::vector<point> sharp_defects;  // hot pixels and cosmic rays, subject frame (generated pairs)
    std::optional<point> galaxy;       // the galaxy's core, subject frame
};

// Catmull-Rom weights of the four samples about a point at fraction t past
// the second: a resampled profile keeps its peak and width, where a
// bilinear blend widens it by up to a quarter of a pixel squared each time.
void cubic_weights(double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = 0.5 * (-t3 + 2 * t2 - t);
    w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
    w[3] = 0.5 * (t3 - t2);
}

template <typename Read>
double bicubic(double x, double y, const Read& value) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double wx[4], wy[4];
    cubic_weights(x - x0, wx);
    cubic_weights(y - y0, wy);
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) {
        double row = 0.0;
        for (int i = 0; i < 4; ++i) row += wx[i] * value(x0 - 1 + i, y0 - 1 + j);
        sum += wy[j] * row;
    }
    return sum;
}

// The subject's PSF, measured: a median of the sky-subtracted, normalised
// stamps of its bright isolated unsaturated stars, each resampled (bicubic)
// onto a grid about its centre. Sums to 1; (2 r + 1) px square.
struct measured_psf {
    int radius = 0;
    std::vector<double> values;
    int stars = 0;
    double at(double dx, double dy) const {  // bicubic, 0 outside
        const int side = 2 * radius + 1;
        auto v = [&](int x, int y) {
            return (x < 0 || y < 0 || x >= side || y >= side) ? 0.0 : values[static_cast<std::size_t>(y) * side + x];
        };
        return bicubic(dx + radius, dy + radius, v);
    }
};

double pixel_value(const image_record& image, int x, int y) {
    if (!image.file_values.empty()) return image.file_values[static_cast<std::size_t>(y) * image.width + x];
    return image.at(x, y);
}

measured_psf measure_psf(const image_record& image, const star_detection& stars, double* star_size = nullptr) {
    measured_psf psf;
    const double fwhm = std::max(1.0, stars.star_width * 2.3548);
    const double weight_sigma = std::max(1.0, 1.5 * stars.star_width);
    psf.radius = static_cast<int>(std::ceil(3.0 * fwhm));
    const int side = 2 * psf.radius + 1;
    const double top = 0.5 * (std::min<double>(image.maximum, PIXEL_VALID_MAX) - image.sky_level);
    std::vector<std::vector<double>> stamps;
    std::vector<double> sizes;
    for (const detected_star& star : stars.stars) {
        if (stamps.size() >= 60) break;
        if (star.saturated || star.significance < 30 || star.peak > top) continue;
        const int reach = psf.radius + 6;
        if (star.x < reach || star.y < reach || star.x >= image.width - reach || star.y >= image.height - reach)
            continue;
        bool isolated = true;
        for (const detected_star& other : stars.stars) {
            if (&other == &star) continue;
            const double d = distance(star.x, star.y, other.x, other.y);
            if (d < 2.0 * psf.radius && other.peak > 0.02 * star.peak) isolated = false;
        }
        if (!isolated) continue;
        std::vector<double> ring;
        for (int y = -psf.radius - 4; y <= psf.radius + 4; ++y)
            for (int x = -psf.radius - 4; x <= psf.radius + 4; ++x) {
                const double r = std::hypot(x, y);
                if (r > psf.radius + 1 && r <= psf.radius + 4)
                    ring.push_back(pixel_value(image, static_cast<int>(std::lround(star.x)) + x,
                                               static_cast<int>(std::lround(star.y)) + y));
            }
        std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
        const double sky = ring[ring.size() / 2];
        auto above_sky = [&](int x, int y) { return pixel_value(image, x, y) - sky; };
        // The centre refined by a Gaussian-weighted centroid of the stamp
        // itself, so that the median is not widened by centres scattered
        // about the stars' true ones.
        double cx = star.x, cy = star.y;
        for (int round = 0; round < 3; ++round) {
            double s0 = 0.0, sx = 0.0, sy = 0.0;
            for (int dy = -psf.radius; dy <= psf.radius; ++dy)
                for (int dx = -psf.radius; dx <= psf.radius; ++dx) {
                    const double v = bicubic(cx + dx, cy + dy, above_sky);
                    const double w = std::exp(-0.5 * (dx * dx + dy * dy) / (weight_sigma * weight_sigma)) * v;
                    s0 += w;
                    sx += w * dx;
                    sy += w * dy;
                }
            if (!(s0 > 0)) break;
            cx += std::clamp(sx / s0, -1.0, 1.0);
            cy += std::clamp(sy / s0, -1.0, 1.0);
        }
        std::vector<double> stamp(static_cast<std::size_t>(side) * side);
        double sum = 0.0;
        bool bad = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double v = bicubic(cx + x - psf.radius, cy + y - psf.radius, above_sky) + sky;
                if (!std::isfinite(v) || v <= BLANK_VALUE) bad = true;
                stamp[static_cast<std::size_t>(y) * side + x] = v - sky;
                sum += v - sky;
            }
        if (bad || sum <= 0) continue;
        for (double& v : stamp) v /= sum;
        stamps.push_back(std::move(stamp));
        // The star's own size at whole pixels (no resampling), about the
        // nearest pixel to its centre: what the stamp's size is checked by.
        const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
        const double ox = cx - px, oy = cy - py;
        double s0 = 0.0, s2 = 0.0;
        for (int dy = -psf.radius; dy <= psf.radius; ++dy)
            for (int dx = -psf.radius; dx <= psf.radius; ++dx) {
                const double ex = dx - ox, ey = dy - oy;
                const double w = std::exp(-0.5 * (ex * ex + ey * ey) / (weight_sigma * weight_sigma)) *
                                 above_sky(px + dx, py + dy);
                s0 += w;
                s2 += w * (ex * ex + ey * ey);
            }
        if (s0 > 0) sizes.push_back(s2 / s0);
    }
    psf.stars = static_cast<int>(stamps.size());
    psf.values.assign(static_cast<std::size_t>(side) * side, 0.0);
    if (star_size != nullptr && !sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
        *star_size = sizes[sizes.size() / 2];
    }
    if (stamps.empty()) return psf;
    std::vector<double> column(stamps.size());
    double sum = 0.0;
    for (std::size_t p = 0; p < psf.values.size(); ++p) {
        for (std::size_t s = 0; s < stamps.size(); ++s) column[s] = stamps[s][p];
        std::nth_element(column.begin(), column.begin() + column.size() / 2, column.end());
        psf.values[p] = column[column.size() / 2];
        sum += psf.values[p];
    }
    for (double& v : psf.values) v /= sum;
    return psf;
}

struct search_run {
    psf_matched_difference difference;
    candidate_list candidates;
    double seconds = 0.0;
    // The search's peak above the peak before it since the last search began
    // (this pair's making and alignment); 0 when it stays below.
    double megabytes = 0.0;
    double own_megabytes = -1.0;  // the search's own peak above what was resident when it started; < 0: unknown
};

// A figure of /proc/self/status (VmRSS, VmHWM), MB; < 0 when it cannot be read.
double status_megabytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stod(line.substr(name.size() + 1)) / 1024.0;
    }
    return -1.0;
}

// The process's resident peak before the last restart below, MB.
double peak_before_restart = 0.0;

// The process's peak resident memory since it started, MB, across restarts.
double process_peak_megabytes() { return std::max(peak_before_restart, peak_megabytes()); }

// Starts the resident peak (VmHWM, which peak_megabytes reads as well) anew
// at what is resident now; false where the kernel does not allow it.
bool restart_resident_peak() {
    peak_before_restart = process_peak_megabytes();
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

std::vector<star_position> template_positions(const image_record& aligned) {
    std::vector<star_position> positions;
    for (const detected_star& s : star_detect(aligned, 3000).stars) positions.push_back({s.x, s.y, s.flux});
    return positions;
}

search_run run_search(const image_record& subject, const search_pair& pair,
                      const std::vector<star_position>& template_stars) {
    search_run run;
    const double before = peak_megabytes();
    const bool own_peak = restart_resident_peak();
    const double resident = status_megabytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    run.difference = psf_match(subject, *pair.aligned, pair.subject_stars);
    candidate_settings settings;
    if (const char* threshold = std::getenv("BENCH_SEARCH_THRESHOLD"); threshold != nullptr && std::atof(threshold) > 0)
        settings.threshold = std::atof(threshold);
    if (const char* min_snr = std::getenv("BENCH_SEARCH_MIN_SNR"); min_snr != nullptr && std::atof(min_snr) > 0)
        settings.min_snr = std::atof(min_snr);
    settings.kernel_radius = run.difference.kernel_half_width;
    run.candidates = find_candidates(run.difference, subject, *pair.aligned, template_stars, nullptr, settings);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.megabytes = std::max(0.0, peak_megabytes() - before);
    if (own_peak && resident >= 0.0) run.own_megabytes = status_megabytes("VmHWM") - resident;
    return run;
}

struct injection {
    double x = 0.0, y = 0.0, snr = 0.0, flux = 0.0;
    place_kind kind = bare_sky;
};

// Light above the sky that is no star: the median of the 32 x 32 block about
// a place lies above the sky by 3 sky-noise deviations over the block's
// pixels (a galaxy, a nebula).
class extended_light_map {
public:
    extended_light_map(const image_record& image, double sky_noise) : columns_((image.width + 31) / 32) {
        const int rows = (image.height + 31) / 32;
        lit_.assign(static_cast<std::size_t>(columns_) * rows, false);
        std::vector<double> block;
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < columns_; ++bx) {
                block.clear();
                for (int y = by * 32; y < std::min(image.height, by * 32 + 32); ++y)
                    for (int x = bx * 32; x < std::min(image.width, bx * 32 + 32); ++x)
                        block.push_back(pixel_value(image, x, y));
                std::nth_element(block.begin(), block.begin() + block.size() / 2, block.end());
                lit_[static_cast<std::size_t>(by) * columns_ + bx] =
                    block[block.size() / 2] - image.sky_level > 3.0 * sky_noise / 8.0 + 0.02 * image.sky_level;
            }
    }
    bool lit(int x, int y) const { return lit_[static_cast<std::size_t>(y / 32) * columns_ + x / 32]; }

private:
    int columns_;
    std::vector<bool> lit_;
};

double nearest_star(const star_detection& stars, double x, double y, double min_peak = 0.0) {
    double best = std::numeric_limits<double>::infinity();
    for (const detected_star& s : stars.stars)
        if (s.peak >= min_peak) best = std::min(best, distance(x, y, s.x, s.y));
    return best;
}

std::vector<injection> place_injections(const search_pair& pair, const psf_matched_difference& base,
                                        const measured_psf& psf, std::mt19937_64& random) {
    const image_record& image = *pair.subject;
    const double fwhm = pair.subject_stars.star_width * 2.3548;
    const star_detection all_stars = star_detect(image, 20000);
    const extended_light_map light_map(image, pair.subject_stars.sky_noise);
    const int margin = psf.radius + base.kernel_half_width + 20;
    std::uniform_real_distribution<double> ux(margin, image.width - margin), uy(margin, image.height - margin);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), unit(0.0, 1.0);
    const int wanted[kinds] = {45, 30, 30};
    int have[kinds] = {0, 0, 0};
    std::vector<injection> placed;
    std::vector<const detected_star*> hosts;
    const double top = 0.3 * (std::min<double>(image.maximum, PIXEL_VALID_MAX) - image.sky_level);
    for (const detected_star& s : pair.subject_stars.stars)
        if (!s.saturated && s.significance > 20 && s.peak < top) hosts.push_back(&s);
    for (int attempt = 0; attempt < 200000 && placed.size() < 105; ++attempt) {
        injection in;
        in.x = ux(random);
        in.y = uy(random);
        const int want = attempt % kinds;
        if (want == beside_star) {
            if (hosts.empty()) continue;
            const detected_star& host = *hosts[random() % hosts.size()];
            const double a = angle(random), r = (1.5 + unit(random)) * fwhm;
            in.x = host.x + r * std::cos(a);
            in.y = host.y + r * std::sin(a);
            if (in.x < margin || in.y < margin || in.x >= image.width - margin || in.y >= image.height - margin)
                continue;
        }
        const int px = static_cast<int>(std::lround(in.x)), py = static_cast<int>(std::lround(in.y));
        const double star_distance = nearest_star(all_stars, in.x, in.y);
        const bool light = light_map.lit(px, py);
        if (want == bare_sky && (star_distance < 4.0 * fwhm || light)) continue;
        if (want == extended_light && (!light || star_distance < 3.0 * fwhm)) continue;
        if (have[want] >= wanted[want]) continue;
        bool apart = true;
        for (const injection& other : placed)
            if (distance(in.x, in.y, other.x, other.y) < 30) apart = false;
        if (!apart) continue;
        // The optimal fit's error on the difference at this place.
        double information = 0.0;
        bool masked = false;
        for (int dy = -psf.radius; dy <= psf.radius && !masked; ++dy)
            for (int dx = -psf.radius; dx <= psf.radius; ++dx) {
                const float n = difference_at(base.noise, base.width, px + dx, py + dy);
                if (!std::isfinite(n) || n <= 0) {
                    masked = true;
                    break;
                }
                const double p = psf.at(px + dx - in.x, py + dy - in.y);
                information += p * p / (static_cast<double>(n) * n);
            }
        if (masked || information <= 0) continue;
        in.kind = static_cast<place_kind>(want);
        in.snr = SNR_BINS[have[want] % SNR_BINS.size()];
        // The raw score's deviation over the frame is the factor by which
        // correlated noise (the resampling, the convolution) widens the
        // optimal fit's error beyond what the noise plane alone says.
        in.flux = in.snr * base.score_deviation / std::sqrt(information);
        ++have[want];
        placed.push_back(in);
    }
    return placed;
}

// The subject with the injections added, each with its Poisson noise (the
// gain taken as sky / sky_noise^2, as the search takes it).
image_ptr inject(const image_record& subject, const star_detection& stars, const std::vector<injection>& list,
                 const measured_psf& psf, std::mt19937_64& random, bool with_noise = true) {
    image_ptr copy = image_copy(subject);
    const double gain = subject.sky_level / (stars.sky_noise * stars.sky_noise);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (const injection& in : list) {
        const int px = static_cast<int>(std::lround(in.x)), py = static_cast<int>(std::lround(in.y));
        for (int dy = -psf.radius; dy <= psf.radius; ++dy)
            for (int dx = -psf.radius; dx <= psf.radius; ++dx) {
                const double light = in.flux * psf.at(px + dx - in.x, py + dy - in.y);
                if (light == 0.0) continue;
                const double added = light + (with_noise && light > 0 && gain > 0 ? normal(random) * std::sqrt(light / gain) : 0.0);
                const std::size_t p = static_cast<std::size_t>(py + dy) * copy->width + (px + dx);
                if (!copy->file_values.empty()) {
                    copy->file_values[p] += static_cast<float>(added);
                    copy->pixels[p] = static_cast<std::int32_t>(copy->file_values[p]);
                } else {
                    copy->pixels[p] = static_cast<std::int32_t>(std::lround(copy->pixels[p] + added));
                }
            }
    }
    return copy;
}

// The fluxes set so that each injection has its S/N in the difference,
// where the subject's light is the PSF's only when the template was
// convolved (else it is the subject's PSF convolved by the kernel): the
// injections made without noise at the current guess of flux, their light in
// the difference read off as the change from the difference without them,
// weighed by the noise plane of the difference with them (which holds their
// own Poisson noise, as a real source's S/N does); the flux then scaled to
// the wanted S/N, a few rounds as the source's own noise grows with it.
void calibrate_fluxes(const search_pair& pair, const psf_matched_difference& base, const measured_psf& psf,
                      std::vector<injection>& list, std::mt19937_64& random) {
    const int reach = psf.radius + base.kernel_half_width;
    for (int round = 0; round < CALIBRATION_ROUNDS; ++round) {
        const image_ptr clean = inject(*pair.subject, pair.subject_stars, list, psf, random, false);
        const psf_matched_difference with = psf_match(*clean, *pair.aligned, pair.subject_stars);
        for (injection& in : list) {
            const int px = static_cast<int>(std::lround(in.x)), py = static_cast<int>(std::lround(in.y));
            double information = 0.0;
            bool masked = false;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int x = px + dx, y = py + dy;
                    if (x < 0 || y < 0 || x >= base.width || y >= base.height) continue;
                    const double change = difference_at(with.difference, base.width, x, y) -
                                          difference_at(base.difference, base.width, x, y);
                    const double n = difference_at(with.noise, base.width, x, y);
                    if (std::isfinite(change) && std::isfinite(n) && n > 0)
                        information += change * change / (n * n);
                    else if (std::abs(dx) <= psf.radius && std::abs(dy) <= psf.radius &&
                             std::isfinite(difference_at(base.difference, base.width, x, y)))
                        masked = true;
                }
            // Light the search masked (it took the injection for a cosmic
            // ray or saturated it) cannot be measured: the flux stays, and
            // no round changes it by more than twice, so that a masked
            // source is not driven up to saturation.
            const double snr = std::sqrt(information) / base.score_deviation;
            if (!masked && snr > 0) in.flux *= std::clamp(in.snr / snr, 0.5, 2.0);
        }
    }
}

// What a false candidate lies near, in words.
std::string near_what(const search_pair& pair, const std::vector<star_position>& template_stars, const candidate& c) {
    char text[256];
    const double star = nearest_star(pair.subject_stars, c.x, c.y);
    double template_star = std::numeric_limits<double>::infinity();
    for (const star_position& s : template_stars) template_star = std::min(template_star, distance(c.x, c.y, s.x, s.y));
    double defect = std::numeric_limits<double>::infinity();
    for (const point& d : pair.sharp_defects) defect = std::min(defect, distance(c.x, c.y, d.x, d.y));
    const double core = pair.galaxy ? distance(c.x, c.y, pair.galaxy->x, pair.galaxy->y)
                                    : std::numeric_limits<double>::infinity();
    const double fwhm = pair.subject_stars.star_width * 2.3548;
    std::string what;
    if (defect < 2.0) what += " a hot pixel or cosmic ray;";
    if (std::min(star, template_star) < 2.0 * fwhm) what += " a star;";
    if (c.edge_distance < 30) what += " an edge;";
    if (core < 20) what += " the galaxy's core;";
    if (c.bad_pixel_distance < 30) what += " a saturated or blank pixel;";
    if (what.empty()) what = " nothing known";
    std::snprintf(text, sizeof text,
                  "(%.1f, %.1f) sig %.1f snr %.1f fwhm %.2f elong %.2f | star %.1f px, template star %.1f (share of its light "
                  "%.4f), defect %.1f, "
                  "edge %.0f, bad pixel %.1f, core %.1f | subject %.0f template %.0f |%s",
                  c.x, c.y, c.significance, c.snr, c.fwhm, c.elongation, star, template_star, c.star_wing_share, defect, c.edge_distance,
                  c.bad_pixel_distance, core, pixel_value(*pair.subject, std::lround(c.x), std::lround(c.y)),
                  pixel_value(*pair.aligned, std::lround(c.x), std::lround(c.y)), what.c_str());
    return text;
}

struct tally {
    long found[kinds][9] = {};
    long found_fixed[kinds][9] = {};  // within FIXED_MATCH_RADIUS
    long total[kinds][9] = {};
    long extra_false = 0;   // kept in injection runs, neither an injection nor kept without them
    long injection_runs = 0;
};

int snr_bin(double snr) {
    for (std::size_t b = 0; b < SNR_BINS.size(); ++b)
        if (std::abs(SNR_BINS[b] - snr) < 1e-9) return static_cast<int>(b);
    return 0;
}

void print_recall(const char* title, const tally& t) {
    std::printf("\nrecall, %s (found within max(%.1f px, FWHM / 2) / injected; the last column within %.1f px)\n"
                "| S/N |",
                title, FIXED_MATCH_RADIUS, FIXED_MATCH_RADIUS);
    for (int k = 0; k < kinds; ++k) std::printf(" %s |", KIND_NAMES[k]);
    std::printf(" all | all within %.1f px |\n|---|---|---|---|---|---|\n", FIXED_MATCH_RADIUS);
    for (std::size_t b = 0; b < SNR_BINS.size(); ++b) {
        std::printf("| %g |", SNR_BINS[b]);
        long f = 0, n = 0, fixed = 0;
        for (int k = 0; k < kinds; ++k) {
            fixed += t.found_fixed[k][b];
            f += t.found[k][b];
            n += t.total[k][b];
            if (t.total[k][b] == 0)
                std::printf(" - |");
            else
                std::printf(" %.0f%% (%ld/%ld) |", 100.0 * t.found[k][b] / t.total[k][b], t.found[k][b], t.total[k][b]);
        }
        std::printf(" %.0f%% (%ld/%ld) | %.0f%% (%ld/%ld) |\n", n ? 100.0 * f / n : 0.0, f, n,
                    n ? 100.0 * fixed / n : 0.0, fixed, n);
    }
    std::printf("kept candidates in the injection runs that are neither an injection nor kept without them: %ld in %ld "
                "runs\n",
                t.extra_false, t.injection_runs);
}

// The difference's level on empty sky: the medians of the significance, of
// the difference over its noise and of the difference (ADU, and over the
// median noise) at the pixels farther than 4 FWHM from every detected star
// and off extended light.
void print_sky_level(const search_pair& pair, const psf_matched_difference& d) {
    const image_record& image = *pair.subject;
    const double fwhm = pair.subject_stars.star_width * 2.3548;
    const int reach = static_cast<int>(std::ceil(4.0 * fwhm));
    std::vector<char> near(static_cast<std::size_t>(d.width) * d.height, 0);
    for (const detected_star& s : star_detect(image, 20000).stars) {
        const int sx = static_cast<int>(std::lround(s.x)), sy = static_cast<int>(std::lround(s.y));
        for (int y = std::max(0, sy - reach); y <= std::min(d.height - 1, sy + reach); ++y)
            for (int x = std::max(0, sx - reach); x <= std::min(d.width - 1, sx + reach); ++x)
                if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= reach * reach)
                    near[static_cast<std::size_t>(y) * d.width + x] = 1;
    }
    const extended_light_map light_map(image, pair.subject_stars.sky_noise);
    std::vector<double> significance, normalised, difference, noise;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * d.width + x;
            if (near[p] || light_map.lit(x, y)) continue;
            const double s = d.significance[p], v = d.difference[p], n = d.noise[p];
            if (!std::isfinite(s) || !std::isfinite(v) || !(n > 0)) continue;
            significance.push_back(s);
            normalised.push_back(v / n);
            difference.push_back(v);
            noise.push_back(n);
        }
    auto median = [](std::vector<double>& values) {
        if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const std::size_t count = significance.size();
    const double noise_median = median(noise);
    const double difference_median = median(difference);
    std::printf("sky level over %zu px: median significance %.3f, difference / noise %.3f, difference %.2f ADU "
                "(%.3f of the median noise %.2f)\n",
                count, median(significance), median(normalised), difference_median, difference_median / noise_median,
                noise_median);
}

void bench_pair(const search_pair& pair, tally& all, tally& group, int runs) {
    const std::vector<star_position> template_stars = template_positions(*pair.aligned);
    const search_run base = run_search(*pair.subject, pair, template_stars);
    const psf_matched_difference& d = base.difference;
    std::printf("\n## %s (%d x %d)\nfitted=%d order=%d stars=%d scale=%.4f subject_sigma=%.3f template_sigma=%.3f "
                "kernel_sigma=%.3f template_convolved=%d score_deviation=%.3f%s%s\n",
                pair.name.c_str(), d.width, d.height, d.kernel_fitted, d.spatial_order, d.stars_used, d.scale,
                d.subject_sigma, d.template_sigma, d.kernel_sigma, d.template_convolved, d.score_deviation,
                d.fallback_reason.empty() ? "" : " reason: ", d.fallback_reason.c_str());
    std::printf("psf_match + find_candidates %.3f s, peak memory +%.0f MB; rejected peaks %zu, faded %zu%s%s\n",
                base.seconds, base.megabytes, base.candidates.rejected.size(), base.candidates.faded.size(),
                base.candidates.refused.empty() ? "" : " refused: ", base.candidates.refused.c_str());
    print_sky_level(pair, d);
    std::printf("false candidates without injections: %zu\n", base.candidates.kept.size());
    for (const candidate& c : base.candidates.kept) std::printf("  false %s\n", near_what(pair, template_stars, c).c_str());
    if (std::getenv("BENCH_SEARCH_SKY_ONLY") != nullptr) return;
    double star_size = 0.0;
    const measured_psf psf = measure_psf(*pair.subject, pair.subject_stars, &star_size);
    if (psf.stars == 0) {
        std::printf("no bright isolated unsaturated star to measure the PSF on: no injections\n");
        return;
    }
    // The injection's width against the stars': the weighted size of one
    // placed half a pixel off the grid in both axes, about its true centre.
    const double weight_sigma = std::max(1.0, 1.5 * pair.subject_stars.star_width);
    double s0 = 0.0, s2 = 0.0;
    for (int dy = -psf.radius; dy <= psf.radius; ++dy)
        for (int dx = -psf.radius; dx <= psf.radius; ++dx) {
            const double ex = dx - 0.5, ey = dy - 0.5, r2 = ex * ex + ey * ey;
            const double w = std::exp(-0.5 * r2 / (weight_sigma * weight_sigma)) * psf.at(ex, ey);
            s0 += w;
            s2 += w * r2;
        }
    const double injected_size = s0 > 0 ? s2 / s0 : 0.0;
    std::printf("injected PSF: median of %d stars' stamps, %d px square; weighted size (Mxx + Myy, weight sigma "
                "%.2f px) of the stars %.3f px^2, of an injection half a pixel off the grid %.3f px^2\n",
                psf.stars, 2 * psf.radius + 1, weight_sigma, star_size, injected_size);
    tally mine;
    const double radius = match_radius(d);
    std::mt19937_64 random(7);
    std::map<std::string, int> misses;
    std::vector<double> efficiency;
    const char* debug = std::getenv("BENCH_SEARCH_DEBUG");
    const double debug_from = debug == nullptr ? 0.0 : (std::atof(debug) >= 3 ? std::atof(debug) : 7.0);
    double offset_x = 0.0, offset_y = 0.0;
    long offsets = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<injection> list = place_injections(pair, d, psf, random);
        calibrate_fluxes(pair, d, psf, list, random);
        const image_ptr injected = inject(*pair.subject, pair.subject_stars, list, psf, random);
        const search_run result = run_search(*injected, pair, template_stars);
        std::vector<bool> used(result.candidates.kept.size(), false), used_fixed(used);
        for (const injection& in : list) {
            // The filter's efficiency: the significance's highest value
            // within a pixel of the place over the injection's S/N.
            if (in.snr >= 10) {
                double highest = -std::numeric_limits<double>::infinity();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const float v = difference_at(result.difference.significance, d.width,
                                                      static_cast<int>(std::lround(in.x)) + dx,
                                                      static_cast<int>(std::lround(in.y)) + dy);
                        if (std::isfinite(v)) highest = std::max(highest, static_cast<double>(v));
                    }
                if (std::isfinite(highest)) efficiency.push_back(highest / in.snr);
            }
            for (const candidate& k : result.candidates.kept)
                if (distance(k.x, k.y, in.x, in.y) <= 4.0) {
                    offset_x += k.x - in.x;
                    offset_y += k.y - in.y;
                    ++offsets;
                }
            const int b = snr_bin(in.snr);
            ++mine.total[in.kind][b];
            bool found = false;
            for (std::size_t c = 0; c < result.candidates.kept.size() && !found; ++c) {
                const candidate& k = result.candidates.kept[c];
                if (!used[c] && distance(k.x, k.y, in.x, in.y) <= radius) {
                    used[c] = true;
                    found = true;
                    ++mine.found[in.kind][b];
                }
            }
            for (std::size_t c = 0; c < result.candidates.kept.size(); ++c) {
                const candidate& k = result.candidates.kept[c];
                if (!used_fixed[c] && distance(k.x, k.y, in.x, in.y) <= FIXED_MATCH_RADIUS) {
                    used_fixed[c] = true;
                    ++mine.found_fixed[in.kind][b];
                    break;
                }
            }
            if (!found && in.snr >= 5) {
                std::string why = "no peak within the match radius";
                for (const candidate& r : result.candidates.rejected)
                    if (distance(r.x, r.y, in.x, in.y) <= radius) {
                        why = r.reason;
                        break;
                    }
                if (debug_from > 0 && in.snr >= debug_from) {
                    const int px = std::lround(in.x), py = std::lround(in.y);
                    double best = std::numeric_limits<double>::infinity();
                    for (const candidate& r : result.candidates.rejected) best = std::min(best, distance(r.x, r.y, in.x, in.y));
                    for (const candidate& r : result.candidates.kept) best = std::min(best, distance(r.x, r.y, in.x, in.y));
                    std::printf("  debug miss (%.1f, %.1f) snr %g kind %d sig %.2f base sig %.2f diff %.1f noise %.1f "
                                "core %.0f nearest peak %.1f\n",
                                in.x, in.y, in.snr, in.kind, difference_at(result.difference.significance, d.width, px, py),
                                difference_at(d.significance, d.width, px, py),
                                difference_at(result.difference.difference, d.width, px, py),
                                difference_at(result.difference.noise, d.width, px, py),
                                pair.galaxy ? distance(in.x, in.y, pair.galaxy->x, pair.galaxy->y) : -1.0, best);
                }
                misses[std::string(KIND_NAMES[in.kind]) + ", S/N " + (in.snr >= 7 ? ">= 7" : "5-6") + ": " + why]++;
            }
        }
        for (std::size_t c = 0; c < result.candidates.kept.size(); ++c) {
            if (used[c]) continue;
            const candidate& k = result.candidates.kept[c];
            bool known = false;
            for (const candidate& b : base.candidates.kept)
                if (distance(k.x, k.y, b.x, b.y) <= radius) known = true;
            if (known) continue;
            ++mine.extra_false;
            double nearest = std::numeric_limits<double>::infinity();
            for (const injection& in : list) nearest = std::min(nearest, distance(k.x, k.y, in.x, in.y));
            std::printf("  extra %s; nearest injection %.1f px\n", near_what(pair, template_stars, k).c_str(), nearest);
        }
        ++mine.injection_runs;
    }
    long low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (int k = 0; k < kinds; ++k)
        for (std::size_t b = 0; b < SNR_BINS.size(); ++b) {
            long* into = SNR_BINS[b] >= 7 ? high : (SNR_BINS[b] == 5 ? low : nullptr);
            if (into == nullptr) continue;
            into[0] += mine.found[k][b];
            into[1] += mine.total[k][b];
            into[2] += mine.found_fixed[k][b];
        }
    if (!efficiency.empty()) {
        std::nth_element(efficiency.begin(), efficiency.begin() + efficiency.size() / 2, efficiency.end());
        std::printf("median of the highest significance within 1 px over the S/N, injections of S/N >= 10: %.3f\n",
                    efficiency[efficiency.size() / 2]);
    }
    std::printf("match radius %.2f px; recall S/N >= 7: %ld/%ld (%ld within 1.5 px); S/N 5: %ld/%ld (%ld within 1.5 "
                "px); extra kept %ld; mean offset of kept within 4 px of an "
                "injection (%.2f, %.2f) px over %ld\n",
                radius, high[0], high[1], high[2], low[0], low[1], low[2], mine.extra_false, offsets ? offset_x / offsets : 0.0,
                offsets ? offset_y / offsets : 0.0, offsets);
    for (const auto& [why, count] : misses) std::printf("  missed %d: %s\n", count, why.c_str());
    for (tally* t : {&all, &group}) {
        for (int k = 0; k < kinds; ++k)
            for (std::size_t b = 0; b < SNR_BINS.size(); ++b) {
                t->found[k][b] += mine.found[k][b];
                t->found_fixed[k][b] += mine.found_fixed[k][b];
                t->total[k][b] += mine.total[k][b];
            }
        t->extra_false += mine.extra_false;
        t->injection_runs += mine.injection_runs;
    }
}

struct generated_params {
    std::string name;
    int size = 2048;
    double template_fwhm = 3.0;
    double subject_fwhm = 3.0;
    double exposure = 1.0;
    double subject_sky = 1000.0;
    double misregistration = 0.0;  // px in x: the subject is made this far off the orientation it is aligned by
    int hot_pixels = 0;
    int subject_cosmic_rays = 0;
    int template_cosmic_rays = 0;
    bool galaxy = true;
    std::uint64_t seed = 21;
};

// A short track of one to three bright pixels.
void add_cosmic_rays(image_record& image, int count, std::uint64_t seed, std::vector<point>* where) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> ux(5, image.width - 6), uy(5, image.height - 6), len(1, 3), step(-1, 1);
    std::uniform_real_distribution<double> amplitude(300.0, 20000.0);
    for (int i = 0; i < count; ++i) {
        int x = ux(random), y = uy(random);
        const int dx = step(random), dy = step(random);
        const double a = amplitude(random);
        const int n = len(random);
        for (int j = 0; j < n; ++j) {
            image.at(x, y) = static_cast<std::int32_t>(std::min<double>(PIXEL_VALID_MAX, image.at(x, y) + a));
            if (where != nullptr) where->push_back({double(x), double(y)});
            x += dx;
            y += dy;
        }
    }
}

search_pair make_generated(const generated_params& g) {
    search_pair pair;
    pair.name = g.name;
    star_field_params field;
    field.width = g.size;
    field.height = g.size;
    field.seed = g.seed;
    field.star_count = g.size / 1024 * g.size / 1024 * 1200;
    field.luminosity_slope = 0.8;
    field.brightest_peak = 400000.0;
    field.profile = star_profile::moffat;
    field.fwhm = g.template_fwhm;
    field.hot_pixel_count = g.hot_pixels;
    if (g.galaxy) {
        star_field_galaxy galaxy;
        galaxy.x = 0.37 * g.size;
        galaxy.y = 0.58 * g.size;
        galaxy.effective_radius = 60.0;
        galaxy.peak = 1500.0;
        galaxy.bulge_peak = 6000.0;
        field.galaxy = galaxy;
    }
    star_field_subject_params subject;
    star_field_set_orientation(subject, star_field_about_centre(g.size, g.size, 0.01, 12.3, -7.6));
    subject.fwhm = g.subject_fwhm;
    subject.exposure = g.exposure;
    subject.sky_level = g.subject_sky;
    subject.noise_seed = g.seed + 100;
    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(field, status);
    star_field_image_ptr subject_field = star_field_make_subject(field, subject, status);
    if (status != 0) return pair;
    image_ptr template_image = star_field_to_record(*template_field);
    image_ptr subject_image = star_field_to_record(*subject_field);
    add_cosmic_rays(*template_image, g.template_cosmic_rays, g.seed + 5, nullptr);
    image_statistics(*template_image);
    image_statistics(*subject_image);
    alignment_settings settings;
    settings.verbose = false;
    settings.warnings = false;
    alignment_outcome outcome;
    {
        quiet_console quiet;
        outcome = align_images_keeping_subject(*template_image, *subject_image, settings);
    }
    if (outcome.status != 0) return pair;
    pair.aligned = std::move(outcome.aligned);
    pair.subject_stars = std::move(outcome.subject_stars);
    if (g.misregistration != 0.0) {
        // The same subject made g.misregistration px off: the alignment above
        // stays the one the search uses.
        star_field_orientation shifted = subject_field->orientation;
        shifted.x_offset += g.misregistration;
        star_field_set_orientation(subject, shifted);
        subject_field = star_field_make_subject(field, subject, status);
        if (status != 0) {
            pair.aligned.reset();
            return pair;
        }
        subject_image = star_field_to_record(*subject_field);
        image_statistics(*subject_image);
        pair.subject_stars = star_detect(*subject_image, 500);
    }
    for (const star_field_hot_pixel& h : subject_field->hot_pixels) pair.sharp_defects.push_back({double(h.x), double(h.y)});
    add_cosmic_rays(*subject_image, g.subject_cosmic_rays, g.seed + 6, &pair.sharp_defects);
    image_statistics(*subject_image);
    // The template's cosmic rays, found where the aligned template has them:
    // single pixels far above their neighbours.
    for (int y = 2; y < pair.aligned->height - 2; ++y)
        for (int x = 2; x < pair.aligned->width - 2; ++x) {
            const double v = pair.aligned->at(x, y);
            if (v < pair.aligned->sky_level + 200) continue;
            double around = 0.0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (std::abs(dx) == 2 || std::abs(dy) == 2) around = std::max<double>(around, pair.aligned->at(x + dx, y + dy));
            if (v > 3.0 * around - 2.0 * pair.aligned->sky_level && v > around + 150) pair.sharp_defects.push_back({double(x), double(y)});
        }
    if (subject_field->galaxy) pair.galaxy = point{subject_field->galaxy->x, subject_field->galaxy->y};
    pair.subject = std::move(subject_image);
    return pair;
}

bool load_real(search_pair& pair, const std::string& folder, const std::string& template_name,
               const std::string& subject_name) {
    aligned_real_pair real = align_real_pair(folder, template_name, subject_name);
    if (real.subject == nullptr) return false;
    if (real.outcome.status != 0) {
        std::printf("\n## %s: the pair does not align\n", pair.name.c_str());
        return false;
    }
    pair.aligned = std::move(real.outcome.aligned);
    pair.subject_stars = std::move(real.outcome.subject_stars);
    pair.subject = std::move(real.subject);
    return true;
}

void timing(int size) {
    generated_params g;
    g.name = "timing";
    g.size = size;
    g.subject_fwhm = 4.5;
    search_pair pair;
    {
        quiet_console quiet;
        pair = make_generated(g);
    }
    if (pair.aligned == nullptr) return;
    const std::vector<star_position> template_stars = template_positions(*pair.aligned);
    const search_run run = run_search(*pair.subject, pair, template_stars);
    const double pixels = double(size) * size;
    std::printf("%d x %d: psf_match + find_candidates %.3f s, peak memory +%.0f MB over the pair's (%.1f bytes a pixel), "
                "its own peak +%.0f MB over its start (%.1f bytes a pixel), process peak %.0f MB, %zu kept\n",
                size, size, run.seconds, run.megabytes, run.megabytes * 1048576.0 / pixels, run.own_megabytes,
                run.own_megabytes * 1048576.0 / pixels, process_peak_megabytes(), run.candidates.kept.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string real = argc >= 2 ? argv[1] : "../shared/data/real";
    // A second argument runs that one generated pair only (0-based), for a quick look.
    const bool time_only = argc >= 3 && std::strcmp(argv[2], "time") == 0;
    const bool real_only = argc >= 3 && std::strcmp(argv[2], "real") == 0;
    const int only = argc >= 3 && !time_only && !real_only ? std::atoi(argv[2]) : -1;
    tally all, generated, measured;
    if (only < 0 && !real_only) {
        std::printf("# Time and memory (generated, Moffat, seeing 1.5), first, while the process is small\n");
        timing(2048);
        timing(4096);
        if (time_only) return 0;
    }
    std::printf("\n# Generated pairs, 2048 x 2048, Moffat stars, a galaxy, saturated stars\n");
    std::vector<generated_params> list;
    auto add = [&](const char* name, double t, double s, double exposure, double sky, double shift, int hot,
                   int subject_rays, int template_rays) {
        generated_params g;
        g.name = name;
        g.template_fwhm = t;
        g.subject_fwhm = s;
        g.exposure = exposure;
        g.subject_sky = sky;
        g.misregistration = shift;
        g.hot_pixels = hot;
        g.subject_cosmic_rays = subject_rays;
        g.template_cosmic_rays = template_rays;
        g.seed = 21 + list.size();
        list.push_back(g);
    };
    add("seeing 1/2.5 (template 7.5 px, subject 3 px)", 7.5, 3.0, 1.0, 1000, 0.0, 0, 0, 0);
    add("seeing 1/1.5, exposure 1.3, sky 1400", 4.5, 3.0, 1.3, 1400, 0.0, 0, 0, 0);
    add("seeing 1, hot pixels, cosmic rays in the subject", 3.0, 3.0, 1.0, 1000, 0.0, 30, 40, 0);
    add("seeing 1.5, exposure 0.8, sky 700, cosmic rays in the template", 3.0, 4.5, 0.8, 700, 0.0, 0, 0, 40);
    add("seeing 2.5 (template 3 px, subject 7.5 px)", 3.0, 7.5, 1.0, 1000, 0.0, 0, 0, 0);
    add("seeing 1, 0.2 px misregistration", 3.0, 3.0, 1.0, 1000, 0.2, 0, 0, 0);
    add("seeing 1.5, 0.2 px misregistration, hot pixels, cosmic rays in both", 3.0, 4.5, 1.0, 1000, 0.2, 30, 40, 40);
    add("seeing 1/1.5, 0.2 px misregistration", 4.5, 3.0, 1.0, 1000, 0.2, 0, 0, 0);
    for (std::size_t i = 0; i < list.size() && !real_only; ++i) {
        if (only >= 0 && static_cast<std::size_t>(only) != i) continue;
        const generated_params& g = list[i];
        search_pair pair;
        {
            quiet_console quiet;
            pair = make_generated(g);
        }
        if (pair.aligned == nullptr) {
            std::printf("\n## %s: no pair (generation or alignment failed)\n", g.name.c_str());
            continue;
        }
        bench_pair(pair, all, generated, 2);
    }
    if (!real_only) print_recall("generated pairs", generated);
    if (only >= 0) return 0;

    std::printf("\n# Real pairs\n");
    struct real_pair {
        const char* name;
        const char* folder;
        const char* template_name;
        const char* subject_name;
    };
    const real_pair reals[] = {
        {"PDS 110, template 0815-1159, subject 0816-0339", "pds110-lco-ogg", "ogg0m404-kb82-20170815-1159-e91.sci.fits",
         "ogg0m404-kb82-20170816-0339-e91.sci.fits"},
        {"PDS 110, template 0816-0339, subject 0815-1159", "pds110-lco-ogg", "ogg0m404-kb82-20170816-0339-e91.sci.fits",
         "ogg0m404-kb82-20170815-1159-e91.sci.fits"},
        {"M27, template Light_1069, subject Light_1114", "als-m27-zwo", "Light_1069.fits", "Light_1114.fits"},
    };
    for (const real_pair& r : reals) {
        search_pair pair;
        pair.name = r.name;
        if (!load_real(pair, real + "/" + r.folder, r.template_name, r.subject_name)) {
            std::printf("\n## %s: not read or not aligned (skipped)\n", r.name);
            continue;
        }
        bench_pair(pair, all, measured, 3);
    }
    print_recall("real pairs", measured);
    print_recall("all pairs", all);
    return 0;
}
