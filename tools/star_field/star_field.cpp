// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/star_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_set>

#include "core/log.h"
#include "star_field/profiles.h"
#include "star_field/random.h"

namespace {

// What each random stream is for; part of every stream key.
constexpr std::uint64_t STREAM_STARS = 1;
// The template's noise is keyed by the template seed and a subject's by its own noise seed, so
// separate stream numbers keep the two noises different even when both seeds are equal.
// Renumbering a stream changes the images that existing seeds give.
constexpr std::uint64_t STREAM_TEMPLATE_NOISE = 2;
constexpr std::uint64_t STREAM_SUBJECT_NOISE = 3;
constexpr std::uint64_t STREAM_HOT_PIXELS = 4;

constexpr int MAX_SIDE = 32768;
// This limit binds before MAX_SIDE on both axes does: 32768 x 8192 is just allowed, 32768 x 32768
// is not.
constexpr long long MAX_PIXELS = 16384LL * 16384LL;  // 1 GB of signal at most
constexpr int MAX_STARS_PER_FRAME = 1000000;
constexpr double MAX_OFFSET = 1.0e5;
constexpr long long MAX_STARS_DRAWN = 20000000;  // stars generated for one image
constexpr std::size_t MAX_TEXT = 68;  // the longest string value of a FITS header card

// NaN makes both < and > false, so the rejecting range tests below would let it through without
// this check first.
bool finite(double value) { return std::isfinite(value); }

// A FITS header value: printable ASCII that fits on one card.
bool header_text_ok(const std::string& text) {
    if (text.size() > MAX_TEXT) return false;
    // Bytes above 127 fail here whether char is signed (they are negative, below 32) or unsigned
    // (above 126).
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

bool fwhm_ok(double fwhm) { return finite(fwhm) && fwhm >= 0.5 && fwhm <= 100.0; }
bool sky_ok(double sky) { return finite(sky) && sky >= 0.0 && sky <= STAR_FIELD_SATURATION; }

// The first thing wrong with the template's parameters, or null.
const char* params_problem(const star_field_params& p) {
    if (p.width < 1 || p.height < 1 || p.width > MAX_SIDE || p.height > MAX_SIDE ||
        static_cast<long long>(p.width) * p.height > MAX_PIXELS) {
        return "width and height must be 1 to 32768, with at most 16384 x 16384 pixels";
    }
    if (p.star_count < 0 || p.star_count > MAX_STARS_PER_FRAME) return "the star count must be 0 to 1000000";
    // Equal peaks are allowed: draw_peak then gives that one brightness to all stars. The faintest
    // must be above 0 because draw_peak divides and raises powers with it.
    if (!finite(p.faintest_peak) || !finite(p.brightest_peak) || p.faintest_peak <= 0.0 ||
        p.brightest_peak < p.faintest_peak || p.brightest_peak > 1.0e9) {
        return "star peaks must satisfy 0 < faintest <= brightest <= 1e9";
    }
    if (!finite(p.luminosity_slope) || p.luminosity_slope <= 0.0 || p.luminosity_slope > 10.0) {
        return "the luminosity slope must be above 0 and at most 10";
    }
    if (!fwhm_ok(p.fwhm)) return "the FWHM must be 0.5 to 100 pixels";
    // A Moffat star's total light divides by beta - 1, so beta must stay above 1. The Gaussian
    // formulas don't use beta, so it goes unchecked for them.
    if (p.profile == star_profile::moffat &&
        (!finite(p.moffat_beta) || p.moffat_beta <= 1.0 || p.moffat_beta > 100.0)) {
        return "the Moffat beta must be above 1 and at most 100";
    }
    if (!sky_ok(p.sky_level)) return "the sky level must be 0 to 65535";
    if (!finite(p.gain) || p.gain <= 0.0 || p.gain > 1000.0) return "the gain must be above 0 and at most 1000";
    if (!finite(p.read_noise) || p.read_noise < 0.0 || p.read_noise > 65535.0) {
        return "the read noise must be 0 to 65535";
    }
    if (p.galaxy) {
        const star_field_galaxy& g = *p.galaxy;
        if (!finite(g.x) || !finite(g.y) || std::abs(g.x) > MAX_OFFSET || std::abs(g.y) > MAX_OFFSET) {
            return "the galaxy centre must be within 100000 pixels";
        }
        if (!finite(g.peak) || g.peak < 0.0 || g.peak > 1.0e9 || !finite(g.bulge_peak) || g.bulge_peak < 0.0 ||
            g.bulge_peak > 1.0e9) {
            return "the galaxy and bulge peaks must be 0 to 1e9";
        }
        if (!finite(g.effective_radius) || g.effective_radius < 0.5 || g.effective_radius > 1.0e4 ||
            !finite(g.bulge_radius) || g.bulge_radius < 0.5 || g.bulge_radius > 1.0e4) {
            return "the galaxy and bulge radii must be 0.5 to 10000 pixels";
        }
        if (!finite(g.sersic_index) || g.sersic_index < 0.3 || g.sersic_index > 8.0) {
            return "the Sersic index must be 0.3 to 8";
        }
        // The profile divides by the square of this ratio, so 0 must be refused.
        if (!finite(g.axis_ratio) || g.axis_ratio <= 0.0 || g.axis_ratio > 1.0) {
            return "the galaxy axis ratio must be above 0 and at most 1";
        }
        if (!finite(g.position_angle)) return "the galaxy position angle must be a number";
    }
    // At least three quarters of the pixels stay free, so camera_hot_pixels, which redraws on a
    // duplicate, rejects less than about one draw in four and ends soon. A frame under 4 pixels
    // can have none. The product is taken in 64 bits because the count has no upper limit until
    // this test passes.
    if (p.hot_pixel_count < 0 || static_cast<long long>(p.hot_pixel_count) * 4 > static_cast<long long>(p.width) * p.height) {
        return "the hot pixel count must be 0 to a quarter of the pixels";
    }
    if (!finite(p.hot_pixel_peak) || p.hot_pixel_peak < 0.0 || p.hot_pixel_peak > 1.0e9) {
        return "the hot pixel peak must be 0 to 1e9";
    }
    if (!header_text_ok(p.object)) return "OBJECT must be at most 68 printable ASCII characters";
    if (!header_text_ok(p.date_obs)) return "DATE-OBS must be at most 68 printable ASCII characters";
    return nullptr;
}

// The first thing wrong with the subject's own parameters, or null. An absent FWHM or sky level is
// fine, since the template's value, already checked by params_problem, takes its place.
const char* subject_problem(const star_field_subject_params& s) {
    if (!finite(s.x_offset) || !finite(s.y_offset) || std::abs(s.x_offset) > MAX_OFFSET ||
        std::abs(s.y_offset) > MAX_OFFSET) {
        return "the offsets must be within 100000 pixels";
    }
    if (!finite(s.rotation)) return "the rotation must be a number";
    if (!finite(s.scale) || s.scale < 0.1 || s.scale > 10.0) return "the scale must be 0.1 to 10";
    // The shift grows with the square of the distance: at 1e-4, a pixel 1000 rows up moves 100
    // template pixels in x.
    if (!finite(s.curvature) || std::abs(s.curvature) > 1e-4) return "the curvature must be -1e-4 to 1e-4";
    if (s.fwhm && !fwhm_ok(*s.fwhm)) return "the FWHM must be 0.5 to 100 pixels";
    if (s.sky_level && !sky_ok(*s.sky_level)) return "the sky level must be 0 to 65535";
    if (!finite(s.exposure) || s.exposure <= 0.0 || s.exposure > 100.0) return "the exposure must be above 0, at most 100";
    if (s.supernova) {
        const star_field_supernova& sn = *s.supernova;
        if (!finite(sn.x) || !finite(sn.y) || std::abs(sn.x) > MAX_OFFSET || std::abs(sn.y) > MAX_OFFSET) {
            return "the supernova must lie within 100000 pixels";
        }
        if (!finite(sn.peak) || sn.peak < 0.0 || sn.peak > 1.0e9) return "the supernova peak must be 0 to 1e9";
    }
    if (!header_text_ok(s.date_obs)) return "DATE-OBS must be at most 68 printable ASCII characters";
    return nullptr;
}

// Status is set to 1 on failure and left alone on success, here and in render, so the caller must
// clear it beforehand.
void report(const char* operation, const char* problem, int& status) {
    gui_error(format_message("%s: %s.\n", operation, problem));
    status = 1;
}

// A star of the sky, in template coordinates.
struct sky_star {
    // Unique over the whole sky: the tile's number times star_count, plus the star's place in its
    // tile.
    std::int64_t id;
    double x;
    double y;
    double peak;
};

// Zig-zag and Cantor pairing: a unique number for every tile, 0 for the
// template's own, so that its stars have the ids 0 to star_count - 1.
std::int64_t tile_number(std::int64_t tx, std::int64_t ty) {
    // The zig-zag folds signed indices onto 0, 1, 2...: 0, -1, 1, -2 become 0, 1, 2, 3. The
    // pairing then merges both axes: tile (-1, 0) gets 1, tile (0, -1) gets 2 and tile (1, 0) gets
    // 3.
    const std::int64_t a = tx >= 0 ? 2 * tx : -2 * tx - 1;
    const std::int64_t b = ty >= 0 ? 2 * ty : -2 * ty - 1;
    return (a + b) * (a + b + 1) / 2 + b;
}

// A peak from the truncated power law: inverting N(> peak) ~ peak^-slope.
double draw_peak(star_field_random& random, const star_field_params& p) {
    // This is the share of the untruncated law that lies beyond the brightest peak; leaving it out
    // keeps draws within the range. With peaks 10 to 1000 and slope 1 it is 0.01: u = 0 gives 10,
    // u = 0.5 gives 10 / 0.505 = 19.8, and u near 1 approaches 1000.
    const double floor_fraction = std::pow(p.faintest_peak / p.brightest_peak, p.luminosity_slope);
    const double u = random.uniform();
    return p.faintest_peak * std::pow(1.0 - u * (1.0 - floor_fraction), -1.0 / p.luminosity_slope);
}

// The sky is tiled by copies of the template frame; tile (tx, ty) covers
// template x from tx * width - 0.5 up to (tx + 1) * width - 0.5, likewise y,
// and holds star_count stars of its own stream. A star's place therefore never
// depends on which image asks for it.
void tile_stars(const star_field_params& p, std::int64_t tx, std::int64_t ty, std::vector<sky_star>& out) {
    // Stars are drawn in sequence from one stream, in the order x, y, peak. Changing that order,
    // or adding a draw between them, changes the field a seed gives. Raising star_count keeps a
    // tile's earlier stars in place, but the ids in tiles other than the template's own shift.
    star_field_random random(star_field_stream_key(p.seed, STREAM_STARS, tx, ty));
    const std::int64_t first_id = tile_number(tx, ty) * p.star_count;
    for (int k = 0; k < p.star_count; ++k) {
        sky_star star;
        star.id = first_id + k;
        // For width 100, tile -1 and a draw of 0.25, x is -0.75 * 100 - 0.5 = -75.5.
        star.x = (static_cast<double>(tx) + random.uniform()) * p.width - 0.5;
        star.y = (static_cast<double>(ty) + random.uniform()) * p.height - 0.5;
        star.peak = draw_peak(random, p);
        out.push_back(star);
    }
}

// Pixel centres lie on whole numbers, so pixel 0 spans -0.5 to 0.5. The upper edge is excluded, as
// with tiles, so a star on a border belongs to one side.
bool inside_frame(double x, double y, int width, int height) {
    return x >= -0.5 && x < width - 0.5 && y >= -0.5 && y < height - 0.5;
}

// What distinguishes one image of the sky from another.
struct frame_setup {
    const char* operation;
    star_field_orientation orientation;
    star_field_psf psf;
    double sky_level;
    // The template passes the field's seed, a subject its own noise seed, so a subject's noise can
    // change while its stars stay put.
    std::uint64_t noise_key_seed;
    std::uint64_t noise_stream;
    // Not owned: it points into the caller's subject parameters, which must outlive the render
    // call. Null when there is none.
    const star_field_supernova* supernova;
    double exposure = 1.0;  // the stars' and the galaxy's light relative to the template's
};

// Hot pixels of the camera: distinct detector pixels, amplitudes spread
// evenly in logarithm from 1/20 of the peak up to it.
std::vector<star_field_hot_pixel> camera_hot_pixels(const star_field_params& p) {
    std::vector<star_field_hot_pixel> hot;
    // The key holds the field's seed alone, not the noise seed or the orientation, so a template
    // and its subjects have hot pixels at the same detector positions while the sky moves under
    // them.
    star_field_random random(star_field_stream_key(p.seed, STREAM_HOT_PIXELS));
    std::unordered_set<std::int64_t> taken;
    while (static_cast<int>(hot.size()) < p.hot_pixel_count) {
        // uniform() stays below 1, so x and y end at width - 1 and height - 1 at most.
        const int x = static_cast<int>(random.uniform() * p.width);
        const int y = static_cast<int>(random.uniform() * p.height);
        // The exponent runs from -1 to 0: for a peak of 1000, a draw of 0 gives 50 and a draw of
        // 0.5 gives about 224. It is drawn before the duplicate test, so a rejected position uses
        // up three numbers as well.
        const double amplitude = p.hot_pixel_peak * std::pow(20.0, random.uniform() - 1.0);
        if (!taken.insert(static_cast<std::int64_t>(y) * p.width + x).second) continue;
        hot.push_back({x, y, amplitude});
    }
    return hot;
}

star_field_psf psf_of(const star_field_params& p, double fwhm) { return {p.profile, fwhm, p.moffat_beta}; }

// A star's peak in this frame per its peak in the template. The sky's stars
// are described by their peaks at the template's seeing; a star keeps its
// light when the seeing changes, so in a frame of wider seeing its peak is
// lower (by the square of the widths' ratio), and the exposure scales it.
double peak_scale(const star_field_params& p, const frame_setup& setup) {
    // Both widths share profile and beta, so the constant factors cancel: going from FWHM 3 to 6
    // at exposure 1 gives 0.25. The template's own frame divides a flux by itself and gets exactly
    // 1.
    return setup.exposure * star_field_psf_flux(psf_of(p, p.fwhm), 1.0) / star_field_psf_flux(setup.psf, 1.0);
}

// Draws one frame from parameters that have already been checked. Noiseless light is summed into
// the zeroed pixel buffer first, since photon noise depends on the total; sky and noise then
// replace it in place, hot pixels go on top, and clamping comes last. On failure it reports, sets
// status to 1 and returns null. The callers fill in the object, date and noise seed.
star_field_image_ptr render(const star_field_params& p, const frame_setup& setup, int& status) {
    auto image = std::make_unique<star_field_image>();
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    try {
        image->pixels.assign(count, 0.0f);
    } catch (const std::bad_alloc&) {
        gui_error(format_message("%s: cannot allocate %d x %d pixels.\n", setup.operation, p.width, p.height));
        status = 1;
        return nullptr;
    }
    image->width = p.width;
    image->height = p.height;
    image->seed = p.seed;
    image->orientation = setup.orientation;
    image->fwhm = setup.psf.fwhm;
    image->sky_level = setup.sky_level;

    // The part of the sky this frame sees, widened by the reach of the
    // brightest possible star so that stars just outside still spill in.
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (double cx : {-0.5, p.width - 0.5}) {
        for (double cy : {-0.5, p.height - 0.5}) {
            const star_field_point t = star_field_to_template(setup.orientation, cx, cy);
            xmin = std::min(xmin, t.x), xmax = std::max(xmax, t.x);
            ymin = std::min(ymin, t.y), ymax = std::max(ymax, t.y);
        }
    }
    // (The reach is in subject pixels; on the template it spans scale times as much.)
    const double star_scale = peak_scale(p, setup);
    // The largest peak any star can have here sets the reach, plus one pixel of margin. Taking at
    // least 1 for both factors can make the area wider than needed but not narrower.
    const double reach =
        (star_field_psf_radius(setup.psf, p.brightest_peak * std::max(1.0, star_scale)) + 1.0) *
        std::max(1.0, setup.orientation.scale);
    // The half pixel matches where tiles begin, and floor, unlike a plain cast, sends negative
    // coordinates down: for size 100, -0.5 falls in tile 0, -0.6 in tile -1 and 99.5 in tile 1.
    const auto tile_of = [](double coordinate, int size) {
        return static_cast<std::int64_t>(std::floor((coordinate + 0.5) / size));
    };
    const std::int64_t tx0 = tile_of(xmin - reach, p.width), tx1 = tile_of(xmax + reach, p.width);
    const std::int64_t ty0 = tile_of(ymin - reach, p.height), ty1 = tile_of(ymax + reach, p.height);
    // Whole tiles are counted, and before any star is generated, so an excessive request fails
    // before using the memory. An unrotated, unshifted frame at scale 1 already touches at least 3
    // x 3 tiles: a million stars per frame means at least 9 million drawn.
    const long long drawn = (tx1 - tx0 + 1) * (ty1 - ty0 + 1) * static_cast<long long>(p.star_count);
    if (drawn > MAX_STARS_DRAWN) {
        gui_error(format_message("%s: this frame would need %lld stars drawn, more than %lld.\n", setup.operation,
                                 drawn, MAX_STARS_DRAWN));
        status = 1;
        return nullptr;
    }

    std::vector<sky_star> sky;
    for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
        for (std::int64_t tx = tx0; tx <= tx1; ++tx) tile_stars(p, tx, ty, sky);
    }
    float* signal = image->pixels.data();
    for (const sky_star& star : sky) {
        const star_field_point at = star_field_to_subject(setup.orientation, star.x, star.y);
        const double peak = star.peak * star_scale;
        const double radius = star_field_psf_radius(setup.psf, peak);
        // Skips stars whose disc cannot reach a pixel. Tiles cover far more sky than the frame, so
        // this drops many of them cheaply.
        if (at.x < -radius - 1.0 || at.x > p.width + radius || at.y < -radius - 1.0 || at.y > p.height + radius) {
            continue;
        }
        star_field_psf_add(signal, p.width, p.height, setup.psf, at.x, at.y, peak);
        // Stars centred outside still leave their light in the pixels but are not listed. The
        // listed peak and flux are those of this frame, before noise and saturation.
        if (inside_frame(at.x, at.y, p.width, p.height)) {
            image->stars.push_back({star.id, at.x, at.y, star.x, star.y, peak, star_field_psf_flux(setup.psf, peak)});
        }
    }
    std::sort(image->stars.begin(), image->stars.end(), [](const star_field_star& a, const star_field_star& b) {
        // Brightest first. The id breaks ties because std::sort does not keep the order of equal
        // elements, and equal peaks do occur when faintest equals brightest.
        return a.peak != b.peak ? a.peak > b.peak : a.id < b.id;
    });

    if (p.galaxy) {
        // A copy, so that scaling by the exposure leaves the caller's parameters as they were.
        star_field_galaxy galaxy = *p.galaxy;
        galaxy.peak *= setup.exposure;
        galaxy.bulge_peak *= setup.exposure;
        // Half the seeing width is the softening, and scale converts it from subject to template
        // pixels: FWHM 4 at scale 2 gives 4, against a reference of 1.5 for a template FWHM of 3.
        star_field_galaxy_add(signal, p.width, p.height, galaxy, setup.orientation,
                              setup.psf.fwhm / 2.0 * setup.orientation.scale, p.fwhm / 2.0);
        // The centre is recorded even when it falls outside the frame.
        image->galaxy = star_field_to_subject(setup.orientation, p.galaxy->x, p.galaxy->y);
    }
    if (setup.supernova) {
        const star_field_supernova& sn = *setup.supernova;
        const star_field_point at = star_field_to_subject(setup.orientation, sn.x, sn.y);
        // The supernova's peak is used as given: neither the exposure nor the change of seeing
        // scales it, unlike the stars. Its id of -1 cannot clash with a sky star's, which start at
        // 0, and it is kept out of the star list.
        star_field_psf_add(signal, p.width, p.height, setup.psf, at.x, at.y, sn.peak);
        image->supernova = star_field_star{-1, at.x, at.y, sn.x, sn.y, sn.peak, star_field_psf_flux(setup.psf, sn.peak)};
    }

    // Photon noise on the electrons that sky and signal give, then read
    // noise. Each row has its own stream, so a row's noise does not depend on
    // how much randomness the rows before it used.
    for (int y = 0; y < p.height; ++y) {
        star_field_random random(star_field_stream_key(setup.noise_key_seed, setup.noise_stream, y));
        float* line = signal + static_cast<std::size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x) {
            double value = setup.sky_level + line[x];
            // Multiplying by the gain turns the level into electrons, whose count is what
            // scatters, and dividing turns it back: a level of 400 at gain 2 is 800 electrons, a
            // scatter of about 28, or 14 in pixel units. Read noise is already in pixel units.
            // With noise off, the pixel is plain sky plus signal.
            if (p.noise) value = random.poisson(value * p.gain) / p.gain + p.read_noise * random.normal();
            line[x] = static_cast<float>(value);
        }
    }
    // Added after the noise, so hot pixels carry no photon noise of their own. The recorded
    // amplitude is the one before clamping, so a saturated pixel can show less than it says.
    image->hot_pixels = camera_hot_pixels(p);
    for (const star_field_hot_pixel& hot : image->hot_pixels) {
        signal[static_cast<std::size_t>(hot.y) * p.width + hot.x] += static_cast<float>(hot.amplitude);
    }
    // The converter's range: nothing below 0, saturation at the top.
    for (float& value : image->pixels) value = std::clamp(value, 0.0f, static_cast<float>(STAR_FIELD_SATURATION));
    return image;
}

}  // namespace

// A scale of exactly 1 multiplies and divides exactly, so an unscaled,
// unmirrored orientation gives the same numbers as a plain rigid one.
star_field_point star_field_to_template(const star_field_orientation& o, double xs, double ys) {
    // The steps run in a fixed order: mirror, rotate, scale, subtract the offset, then bend.
    // star_field_to_subject undoes them, so a change here needs the matching one there. With no
    // rotation, scale 2 and x offset 10, xs = 5 maps to 0, or to -20 when mirrored.
    const double c = std::cos(o.rotation), s = std::sin(o.rotation);
    const double x = o.mirrored ? -xs : xs;
    star_field_point t{o.scale * (x * c + ys * s) - o.x_offset, o.scale * (-x * s + ys * c) - o.y_offset};
    // The bend is in template pixels and is not scaled: a curvature of 1e-5 at ys = 1000 adds 10
    // to x.
    if (o.curvature != 0.0) {
        t.x += o.curvature * ys * ys;
        t.y += o.curvature * x * x;
    }
    return t;
}

star_field_point star_field_to_subject(const star_field_orientation& o, double xt, double yt) {
    const double c = std::cos(o.rotation), s = std::sin(o.rotation);
    // Undoes the offset, then the scale, then turns back by the transposed rotation. Without
    // curvature this is the answer and the loop below does not run.
    const double u = (xt + o.x_offset) / o.scale, v = (yt + o.y_offset) / o.scale;
    double x = u * c - v * s, y = u * s + v * c;
    // A curved subject: Newton's iteration from the straight inverse, in (x', ys).
    for (int step = 0; step < 20 && o.curvature != 0.0; ++step) {
        // How far the forward mapping of the current guess misses the target. These two lines must
        // repeat the formula of star_field_to_template.
        const double ex = o.scale * (x * c + y * s) - o.x_offset + o.curvature * y * y - xt;
        const double ey = o.scale * (-x * s + y * c) - o.y_offset + o.curvature * x * x - yt;
        // The derivatives of the two misses by x and y; the curvature adds the terms that change
        // from step to step.
        const double jxx = o.scale * c, jxy = o.scale * s + 2.0 * o.curvature * y;
        const double jyx = -o.scale * s + 2.0 * o.curvature * x, jyy = o.scale * c;
        const double determinant = jxx * jyy - jxy * jyx;
        // Written as a negation so that NaN, as well as 0, stops the iteration before the
        // division.
        if (!(std::abs(determinant) > 0.0)) break;
        // Solves the 2 x 2 system for the step by Cramer's rule.
        const double dx = (jyy * ex - jxy * ey) / determinant, dy = (jxx * ey - jyx * ex) / determinant;
        x -= dx;
        y -= dy;
        // Stops once a step is at most 1e-10 pixels, or NaN. If 20 steps don't get there, the last
        // guess is returned without notice.
        if (!(std::abs(dx) + std::abs(dy) > 1e-10)) break;
    }
    // The iteration worked on the mirrored x, so the mirror is undone last.
    return {o.mirrored ? -x : x, y};
}

star_field_orientation star_field_about_centre(int width, int height, double rotation, double x_shift,
                                               double y_shift, bool mirrored, double scale) {
    // Pixel centres are whole numbers, so a width of 100 has its centre at 49.5.
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    star_field_orientation o{0.0, 0.0, rotation, mirrored, scale};
    // Where the linear part alone carries the centre, less where it should land.
    const star_field_point centre = star_field_to_template(o, cx, cy);
    // The mapping subtracts offsets, so the frame's centre lands on the template at (cx - x_shift,
    // cy - y_shift). For width 101, mirrored, with no rotation or shift and scale 1, the centre
    // first goes to -50, the offset becomes -100, and pixel 0 maps to 100.
    o.x_offset = centre.x - cx + x_shift;
    o.y_offset = centre.y - cy + y_shift;
    return o;
}

// Copies the geometry alone; seeing, sky, exposure and supernova keep their values.
// star_field_make_subject puts the same six fields back into an orientation, so a new field must
// be added in both places.
void star_field_set_orientation(star_field_subject_params& subject, const star_field_orientation& o) {
    subject.x_offset = o.x_offset;
    subject.y_offset = o.y_offset;
    subject.rotation = o.rotation;
    subject.mirrored = o.mirrored;
    subject.scale = o.scale;
    subject.curvature = o.curvature;
}

double star_field_worst_mapping_error(int width, int height, const star_field_orientation& truth,
                                      const star_field_orientation& fit) {
    // If no sampled point falls inside the template, this 0 is returned, the same as for a perfect
    // fit.
    double worst = 0.0;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            // A 9 x 9 grid that includes the border pixels: for width 801 the columns are 0, 100,
            // up to 800.
            const double xs = (width - 1) * i / 8.0, ys = (height - 1) * j / 8.0;
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            // Points that the true mapping puts outside the template are left out, so the error
            // covers the overlap of the two frames.
            if (expected.x < 0 || expected.y < 0 || expected.x > width - 1 || expected.y > height - 1) continue;
            const star_field_point got = star_field_to_template(fit, xs, ys);
            worst = std::max(worst, std::hypot(got.x - expected.x, got.y - expected.y));
        }
    }
    return worst;
}

star_field_image_ptr star_field_make_template(const star_field_params& params, int& status) {
    const char* operation = "star_field_make_template";
    if (const char* problem = params_problem(params)) {
        report(operation, problem, status);
        return nullptr;
    }
    // The exposure is not listed and so keeps its default of 1.
    const frame_setup setup{operation, {}, psf_of(params, params.fwhm), params.sky_level,
                            params.seed, STREAM_TEMPLATE_NOISE, nullptr};
    star_field_image_ptr image = render(params, setup, status);
    if (!image) return nullptr;
    image->object = params.object;
    image->date_obs = params.date_obs;
    image->noise_seed = params.seed;
    return image;
}

star_field_image_ptr star_field_make_subject(const star_field_params& params,
                                             const star_field_subject_params& subject, int& status) {
    const char* operation = "star_field_make_subject";
    // The template's parameters are checked first because the subject falls back on them. Passing
    // the template's own parameters is what gives both images the same stars, galaxy and hot
    // pixels.
    const char* problem = params_problem(params);
    if (!problem) problem = subject_problem(subject);
    if (problem) {
        report(operation, problem, status);
        return nullptr;
    }
    // The values are matched to fields by position, in the orientation too, so their order must
    // follow the declarations.
    const frame_setup setup{operation,
                            {subject.x_offset, subject.y_offset, subject.rotation, subject.mirrored, subject.scale,
                             subject.curvature},
                            psf_of(params, subject.fwhm.value_or(params.fwhm)),
                            subject.sky_level.value_or(params.sky_level),
                            subject.noise_seed,
                            STREAM_SUBJECT_NOISE,
                            subject.supernova ? &*subject.supernova : nullptr,
                            subject.exposure};
    star_field_image_ptr image = render(params, setup, status);
    if (!image) return nullptr;
    image->object = params.object;
    image->date_obs = subject.date_obs;
    image->noise_seed = subject.noise_seed;
    image->is_subject = true;
    return image;
}

image_ptr star_field_to_record(const star_field_image& image) {
    auto record = std::make_unique<image_record>();
    record->width = image.width;
    record->height = image.height;
    record->pixels.resize(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Clamping in render keeps the values between 0 and the saturation level, so they fit in
        // 32 bits.
        const auto value = static_cast<std::int32_t>(std::lround(image.pixels[i]));
        // Whatever rounds to 0 is stored as blank: 0.4 becomes BLANK_VALUE, while 0.5 rounds away
        // from zero to 1.
        record->pixels[i] = value >= 1 ? value : BLANK_VALUE;
    }
    // Cuts a name that is too long for the record's fixed buffer and still ends it with a null.
    std::snprintf(record->object_name, sizeof record->object_name, "%s", image.object.c_str());
    return record;
}
