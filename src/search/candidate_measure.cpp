// SPDX-License-Identifier: GPL-3.0-or-later
// Every measurement works on the difference turned to the peak's sign, so
// that lost light is measured as a positive source and reported with its
// sign. The local background is the median of an annulus outside the
// source's light: a residual of galaxy light or sky in the difference then
// neither adds to the flux nor widens the shape.
#include "search/candidate_measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = 3.14159265358979323846;

// The annulus of the local background, in PSF sigmas.
constexpr double BACKGROUND_INNER = 4.0;
constexpr double BACKGROUND_WIDTH = 4.0;  // px beyond the inner radius
constexpr int BACKGROUND_MIN_PIXELS = 12;
// The other lobe of a dipole lies within this many PSF sigmas.
constexpr double DIPOLE_REACH = 5.0;

// A plane of the difference read by position: the difference itself
// (floats) or its noise or significance (16-bit floats).
template <typename Plane>
struct view_of {
    const Plane& plane;
    int width, height;
    float at(int x, int y) const { return plane[static_cast<std::size_t>(y) * width + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};
using plane_view = view_of<std::vector<float>>;
using half_view = view_of<half_plane>;

// The offset of the extreme of three samples about the middle one (-0.5 to
// 0.5): a parabola through their logarithms, exact for a Gaussian; through
// the values themselves when one is not positive.
double vertex_offset(double left, double middle, double right) {
    if (!(std::isfinite(left) && std::isfinite(middle) && std::isfinite(right))) return 0.0;
    double a = left, b = middle, c = right;
    if (a > 0 && b > 0 && c > 0) {
        a = std::log(a);
        b = std::log(b);
        c = std::log(c);
    }
    const double curvature = a - 2 * b + c;
    if (!(curvature < 0)) return 0.0;
    return std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
}

double median_of(std::vector<double>& values) {
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + half, values.end());
    double m = values[half];
    if (values.size() % 2 == 0) m = 0.5 * (m + *std::max_element(values.begin(), values.begin() + half));
    return m;
}

struct background {
    double level = 0.0;
    double variance = 0.0;  // of the level
};

background local_background(const plane_view& d, const half_view& noise, double cx, double cy, double sigma) {
    const double inner = BACKGROUND_INNER * sigma, outer = inner + BACKGROUND_WIDTH;
    const int r = static_cast<int>(std::ceil(outer));
    const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
    std::vector<double> values, noises;
    for (int y = py - r; y <= py + r; ++y) {
        for (int x = px - r; x <= px + r; ++x) {
            if (!d.inside(x, y)) continue;
            const double dist = std::hypot(x - cx, y - cy);
            if (dist < inner || dist > outer) continue;
            const double v = d.at(x, y), n = noise.at(x, y);
            if (!std::isfinite(v) || !(n > 0)) continue;
            values.push_back(v);
            noises.push_back(n);
        }
    }
    if (static_cast<int>(values.size()) < BACKGROUND_MIN_PIXELS) return {};
    const double count = static_cast<double>(values.size());
    const double level = median_of(values);
    const double typical_noise = median_of(noises);
    // The median of n normal values scatters by sqrt(pi / 2) times the mean's.
    return {level, PI / 2 * typical_noise * typical_noise / count};
}

struct psf_fit {
    double flux = 0.0;
    double error = INF;
    bool masked_light = false;
};

// The flux of the PSF centred at (cx, cy) on sign * (d - b), over the pixels
// within 3 sigmas: the inverse-variance weighted fit, its error including
// the background's and times the factor by which correlated noise widens it.
psf_fit fit_psf(const plane_view& d, const half_view& noise, double cx, double cy, double sigma,
                const difference_psf& psf, double noise_factor, int sign, const background& bg) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
    double sum_pd = 0, sum_pp = 0, sum_p = 0;
    psf_fit fit;
    for (int y = py - r; y <= py + r; ++y) {
        for (int x = px - r; x <= px + r; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (r2 > 9 * sigma * sigma) continue;
            if (!d.inside(x, y)) continue;
            const double v = d.at(x, y), n = noise.at(x, y);
            if (!std::isfinite(v) || !(n > 0) || !std::isfinite(n)) {
                fit.masked_light = true;
                continue;
            }
            const double p = psf_value(psf, x - cx, y - cy);
            const double w = 1.0 / (n * n);
            sum_pd += p * w * sign * (v - bg.level);
            sum_pp += p * p * w;
            sum_p += p * w;
        }
    }
    if (!(sum_pp > 0)) return fit;
    fit.flux = sum_pd / sum_pp;
    const double weight_sum = sum_p / sum_pp;
    fit.error = noise_factor * std::sqrt(1.0 / sum_pp + weight_sum * weight_sum * bg.variance);
    return fit;
}

fit_residual core_residual(const plane_view& d, const half_view& noise, double cx, double cy, double sigma,
                           const difference_psf& psf, double flux, int sign, double bg) {
    const double reach = std::max(1.5, 2.0 * sigma);
    const int r = static_cast<int>(std::ceil(reach));
    const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
    fit_residual out;
    for (int y = py - r; y <= py + r; ++y) {
        for (int x = px - r; x <= px + r; ++x) {
            if (!d.inside(x, y) || std::hypot(x - cx, y - cy) > reach) continue;
            const double v = d.at(x, y), n = noise.at(x, y);
            if (!std::isfinite(v) || !(n > 0) || !std::isfinite(n)) continue;
            const double model = flux * psf_value(psf, x - cx, y - cy);
            const double rest = sign * (v - bg) - model;
            out.chi2 += rest * rest / (n * n);
            out.model += model * model / (n * n);
            ++out.pixels;
        }
    }
    return out;
}

// The source's own variance along an axis, from the Gaussian-weighted second
// moment m: for a Gaussian source of variance s under a weight of variance w
// the moment is s w / (s + w).
double unweighted_variance(double m, double w) {
    if (m <= 0) return 0.0;
    if (m >= 0.98 * w) return 49.0 * w;  // as wide as the weight can tell
    return m * w / (w - m);
}

// The moments weighted by a Gaussian of MOMENT_WEIGHT_SHARE PSF sigmas (wide
// enough to see a source twice the PSF's width, narrow enough to keep the
// noise of the wings out), about the centre, and their errors by linear
// propagation of each pixel's noise.
weighted_moments measure_moments(const plane_view& d, const half_view& noise, double cx, double cy, double sigma,
                                 double noise_factor, int sign, double bg) {
    const double ws = MOMENT_WEIGHT_SHARE * sigma, w = ws * ws;
    const int r = static_cast<int>(std::ceil(3 * ws));
    const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
    struct term {
        double weight, variance, dx, dy;
    };
    std::vector<term> terms;
    double s0 = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = py - r; y <= py + r; ++y) {
        for (int x = px - r; x <= px + r; ++x) {
            if (!d.inside(x, y)) continue;
            const double v = d.at(x, y), n = noise.at(x, y);
            if (!std::isfinite(v) || !std::isfinite(n)) continue;
            const double dx = x - cx, dy = y - cy;
            const double weight = std::exp(-(dx * dx + dy * dy) / (2 * w));
            const double k = weight * sign * (v - bg);
            s0 += k;
            sxx += k * dx * dx;
            syy += k * dy * dy;
            sxy += k * dx * dy;
            terms.push_back({weight, n * n, dx, dy});
        }
    }
    weighted_moments m;
    m.weight_variance = w;
    if (!(s0 > 0)) return m;
    m.size = (sxx + syy) / s0;
    m.e1 = (sxx - syy) / s0;
    m.e2 = 2 * sxy / s0;
    double vs = 0, v1 = 0, v2 = 0;
    for (const term& t : terms) {
        const double ww = t.weight * t.weight * t.variance;
        const double ds = t.dx * t.dx + t.dy * t.dy - m.size;
        const double d1 = t.dx * t.dx - t.dy * t.dy - m.e1;
        const double d2 = 2 * t.dx * t.dy - m.e2;
        vs += ww * ds * ds;
        v1 += ww * d1 * d1;
        v2 += ww * d2 * d2;
    }
    m.size_err = noise_factor * std::sqrt(vs) / s0;
    m.e1_err = noise_factor * std::sqrt(v1) / s0;
    m.e2_err = noise_factor * std::sqrt(v2) / s0;
    m.measured = true;
    return m;
}

// FWHM and elongation of the source itself, the weight taken out of the
// moments' axes.
void fill_shape(candidate& c, const weighted_moments& m) {
    if (!m.measured) {
        c.fwhm = 0.0;
        c.elongation = 1.0;
        return;
    }
    const double half_size = 0.5 * m.size;
    const double spread = 0.5 * std::hypot(m.e1, m.e2);
    const double major = unweighted_variance(half_size + spread, m.weight_variance);
    const double minor = unweighted_variance(half_size - spread, m.weight_variance);
    c.fwhm = FWHM_PER_SIGMA * std::sqrt(0.5 * (major + minor));
    c.elongation = minor > 0 ? std::sqrt(major / minor) : (major > 0 ? INF : 1.0);
}

// The share of the 5 x 5 stamp about the peak pixel below the background.
double negative_share(const plane_view& d, int px, int py, double bg) {
    int negative = 0, valid = 0;
    for (int y = py - 2; y <= py + 2; ++y) {
        for (int x = px - 2; x <= px + 2; ++x) {
            if (!d.inside(x, y)) continue;
            const double v = d.at(x, y);
            if (!std::isfinite(v)) continue;
            ++valid;
            if (v < bg) ++negative;
        }
    }
    return valid > 0 ? static_cast<double>(negative) / valid : 0.0;
}

bool is_bad(std::int32_t value, std::int32_t saturation) { return !pixel_is_valid(value) || value >= saturation; }

// The distance from (cx, cy) to the nearest saturated or blank pixel of
// either image within search px; infinity when there is none.
double nearest_bad_pixel(const image_record& a, const image_record& b, double cx, double cy, double search,
                         std::int32_t saturation) {
    const int r = static_cast<int>(std::ceil(search));
    const int px = static_cast<int>(std::lround(cx)), py = static_cast<int>(std::lround(cy));
    // Each image is saturated at its own clip level too (255 for an 8-bit picture).
    const std::int32_t a_level = std::min(saturation, a.clip_level), b_level = std::min(saturation, b.clip_level);
    double best = INF;
    for (int y = std::max(0, py - r); y <= std::min(a.height - 1, py + r); ++y) {
        for (int x = std::max(0, px - r); x <= std::min(a.width - 1, px + r); ++x) {
            if (!is_bad(a.at(x, y), a_level) && !is_bad(b.at(x, y), b_level)) continue;
            best = std::min(best, std::hypot(x - cx, y - cy));
        }
    }
    return best <= search ? best : INF;
}

double nearest_star(const std::vector<star_position>& stars, double cx, double cy) {
    double best = INF;
    for (const star_position& s : stars) best = std::min(best, std::hypot(s.x - cx, s.y - cy));
    return best;
}

// The light of the brightest template star of known flux within reach px,
// in the subject's units (scale: subject = scale x template); 0 when none.
double brightest_star_within(const std::vector<star_position>& stars, double cx, double cy, double reach,
                             double scale) {
    double best = 0.0;
    for (const star_position& s : stars)
        if (s.flux > 0 && std::hypot(s.x - cx, s.y - cy) <= reach) best = std::max(best, s.flux);
    return best * (scale > 0 ? scale : 1.0);
}

// A lobe of the other sign beside the peak, as a dipole: the other sign's
// strongest significance within reach, of at least the lobe threshold; the
// two lobes' combined S/N at least dipole_snr; neither lobe holding more than
// dipole_max_lobe_fraction of their flux. A misaligned star and a moving
// object leave such pairs; a source on a smooth background does not.
bool is_dipole(const half_view& sig, const plane_view& d, const half_view& noise, int px, int py, int sign,
               double own_flux, double own_significance, double sigma, const difference_psf& psf,
               const background& bg, const candidate_settings& settings) {
    const int r = static_cast<int>(std::ceil(DIPOLE_REACH * sigma));
    double other = 0;
    int ox = px, oy = py;
    for (int y = py - r; y <= py + r; ++y) {
        for (int x = px - r; x <= px + r; ++x) {
            if (!sig.inside(x, y) || (x - px) * (x - px) + (y - py) * (y - py) > r * r) continue;
            const double v = -sign * sig.at(x, y);
            if (v > other) {
                other = v;
                ox = x;
                oy = y;
            }
        }
    }
    if (other < settings.dipole_lobe_significance) return false;
    if (std::hypot(own_significance, other) < settings.dipole_snr) return false;
    const psf_fit lobe = fit_psf(d, noise, ox, oy, sigma, psf, 1.0, -sign, bg);
    if (!(lobe.flux > 0) || !(own_flux > 0)) return false;
    const double total = own_flux + lobe.flux;
    return own_flux / total <= settings.dipole_max_lobe_fraction && lobe.flux / total <= settings.dipole_max_lobe_fraction;
}

}  // namespace

double moments_fwhm(const weighted_moments& m) {
    candidate c;
    fill_shape(c, m);
    return c.fwhm;
}

weighted_moments psf_moments(const difference_psf& psf, double sigma) {
    const int side = 2 * psf.radius + 1;
    const half_plane noise_plane(psf.values.size(), 1.0f);
    std::vector<float> values(psf.values);
    const plane_view d{values, side, side};
    const half_view noise{noise_plane, side, side};
    return measure_moments(d, noise, psf.radius, psf.radius, sigma, 1.0, 1, 0.0);
}

double weighted_size(double source_variance, double weight_variance) {
    return 2 * source_variance * weight_variance / (source_variance + weight_variance);
}

peak_measurement measure_peak(const significance_peak& peak, const measure_context& context) {
    const psf_matched_difference& diff = context.difference;
    const plane_view d{diff.difference, diff.width, diff.height};
    const half_view noise{diff.noise, diff.width, diff.height};
    const half_view sig{diff.significance, diff.width, diff.height};
    const double sigma = diff.psf_sigma;
    const int px = peak.x, py = peak.y, s = peak.sign;

    peak_measurement m;
    m.sign = s;
    candidate& c = m.measured;
    c.significance = peak.significance;

    auto sample = [&](int x, int y) { return sig.inside(x, y) ? s * static_cast<double>(sig.at(x, y)) : NAN; };
    const double centre = s * static_cast<double>(peak.significance);
    c.x = px + vertex_offset(sample(px - 1, py), centre, sample(px + 1, py));
    c.y = py + vertex_offset(sample(px, py - 1), centre, sample(px, py + 1));

    const background bg = local_background(d, noise, c.x, c.y, sigma);
    const double noise_factor = std::max(1.0, diff.score_deviation);
    const psf_fit fit = fit_psf(d, noise, c.x, c.y, sigma, context.psf, noise_factor, s, bg);
    c.flux = s * fit.flux;
    c.flux_err = fit.error;
    c.snr = std::isfinite(fit.error) ? c.flux / fit.error : 0.0;
    m.masked_light = fit.masked_light;
    m.residual = core_residual(d, noise, c.x, c.y, sigma, context.psf, fit.flux, s, bg.level);

    m.moments = measure_moments(d, noise, c.x, c.y, sigma, noise_factor, s, bg.level);
    fill_shape(c, m.moments);

    const double peak_value = d.at(px, py), peak_noise = noise.at(px, py);
    if (std::isfinite(peak_value) && std::isfinite(peak_noise)) {
        m.sharpness.predicted = fit.flux * psf_value(context.psf, px - c.x, py - c.y);
        m.sharpness.excess = s * (peak_value - bg.level) - m.sharpness.predicted;
        m.sharpness.noise = peak_noise;
    }

    c.negative_fraction = negative_share(d, px, py, bg.level);
    c.dipole = is_dipole(sig, d, noise, px, py, s, fit.flux, centre, sigma, context.psf, bg, context.settings);

    c.template_star_distance = nearest_star(context.template_stars, c.x, c.y);
    const double star_light = brightest_star_within(
        context.template_stars, c.x, c.y, context.settings.star_wing_reach * FWHM_PER_SIGMA * sigma, diff.scale);
    c.star_wing_share = star_light > 0 ? std::fabs(c.flux) / star_light : 0.0;
    c.bad_pixel_distance = nearest_bad_pixel(context.subject, context.aligned_template, c.x, c.y, 2 * context.reach,
                                             context.settings.saturation_level);
    c.edge_distance = std::min(std::min(c.x, c.y), std::min(diff.width - 1 - c.x, diff.height - 1 - c.y));
    return m;
}
