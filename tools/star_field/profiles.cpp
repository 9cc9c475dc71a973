// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/profiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double PI = 3.141592653589793;
constexpr double FWHM_PER_SIGMA = 2.3548200450309493;  // 2 sqrt(2 ln 2)
// Profiles are drawn out to this brightness, far below any realistic noise.
constexpr double DRAW_THRESHOLD = 0.02;

double moffat_alpha(const star_field_psf& psf) {
    return psf.fwhm / (2.0 * std::sqrt(std::pow(2.0, 1.0 / psf.moffat_beta) - 1.0));
}

// The pixel span [first, last] within the image that a disc of radius r
// around centre covers; empty when first > last.
void span(double centre, double radius, int size, int& first, int& last) {
    first = static_cast<int>(std::max(0.0, std::ceil(centre - radius)));
    last = static_cast<int>(std::min(size - 1.0, std::floor(centre + radius)));
}

// Gaussian star: the pixel integral factors into one integral per axis, each
// exact through the error function.
void gaussian_add(float* pixels, int width, int height, double sigma, double cx, double cy, double flux,
                  double radius) {
    int x0, x1, y0, y1;
    span(cx, radius, width, x0, x1);
    span(cy, radius, height, y0, y1);
    if (x0 > x1 || y0 > y1) return;
    const double scale = 1.0 / (sigma * std::sqrt(2.0));
    auto axis = [scale](double pixel, double centre) {
        return 0.5 * (std::erf((pixel + 0.5 - centre) * scale) - std::erf((pixel - 0.5 - centre) * scale));
    };
    std::vector<double> column(static_cast<std::size_t>(x1 - x0 + 1));
    for (int x = x0; x <= x1; ++x) column[x - x0] = axis(x, cx);
    for (int y = y0; y <= y1; ++y) {
        const double row = flux * axis(y, cy);
        float* line = pixels + static_cast<std::size_t>(y) * width;
        for (int x = x0; x <= x1; ++x) line[x] += static_cast<float>(row * column[x - x0]);
    }
}

// Moffat star: no closed pixel integral, so the core is sampled on an n x n
// grid inside each pixel (symmetric about the pixel centre, so it adds no
// shift); beyond 2 FWHM the profile is smooth enough for one sample.
void moffat_add(float* pixels, int width, int height, const star_field_psf& psf, double cx, double cy,
                double peak, double radius) {
    int x0, x1, y0, y1;
    span(cx, radius, width, x0, x1);
    span(cy, radius, height, y0, y1);
    if (x0 > x1 || y0 > y1) return;
    const double alpha = moffat_alpha(psf);
    const double inverse_alpha2 = 1.0 / (alpha * alpha);
    const double beta = psf.moffat_beta;
    const int n = std::clamp(static_cast<int>(std::ceil(8.0 / psf.fwhm)), 1, 8) | 1;
    const double core2 = 4.0 * psf.fwhm * psf.fwhm;
    auto profile = [&](double dx, double dy) {
        return peak * std::pow(1.0 + (dx * dx + dy * dy) * inverse_alpha2, -beta);
    };
    for (int y = y0; y <= y1; ++y) {
        float* line = pixels + static_cast<std::size_t>(y) * width;
        const double dy = y - cy;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - cx;
            double value = 0.0;
            if (dx * dx + dy * dy < core2) {
                for (int j = 0; j < n; ++j) {
                    const double sy = dy + (j + 0.5) / n - 0.5;
                    for (int i = 0; i < n; ++i) value += profile(dx + (i + 0.5) / n - 0.5, sy);
                }
                value /= n * n;
            } else {
                value = profile(dx, dy);
            }
            line[x] += static_cast<float>(value);
        }
    }
}

// The Sersic constant b(n) that makes the effective radius enclose half the
// light (Ciotti and Bertin's expansion, good to 1e-4 for n above 0.36).
double sersic_b(double n) {
    return 2.0 * n - 1.0 / 3.0 + 4.0 / (405.0 * n) + 46.0 / (25515.0 * n * n);
}

// One elliptical Sersic profile, softened at its centre. Its central
// brightness is peak when softened by reference_softening; softened more, its
// centre is lower and the rest the same, so that its light hardly depends on
// the seeing.
class sersic_component {
public:
    sersic_component(double peak, double radius, double index, double axis_ratio, double softening,
                     double reference_softening)
        : peak_(peak), radius_(radius), index_(index), b_(sersic_b(index)),
          inverse_q2_(1.0 / (axis_ratio * axis_ratio)), softening2_(softening * softening),
          soft_term_(std::pow(reference_softening / radius, 1.0 / index)) {}

    // How far out along the major axis it is drawn: to where it falls below
    // the drawing threshold, or 30 radii, where nothing of it is left to see.
    double reach() const {
        if (!(peak_ > DRAW_THRESHOLD)) return 0.0;
        const double r = radius_ * std::pow(soft_term_ + std::log(peak_ / DRAW_THRESHOLD) / b_, index_);
        return std::min(r, 30.0 * radius_);
    }

    // The brightness at u along the major axis and v along the minor one.
    double value(double u, double v) const {
        if (!(peak_ > 0.0)) return 0.0;
        const double r = std::sqrt(u * u + v * v * inverse_q2_ + softening2_);
        return peak_ * std::exp(-b_ * (std::pow(r / radius_, 1.0 / index_) - soft_term_));
    }

private:
    double peak_, radius_, index_, b_, inverse_q2_, softening2_, soft_term_;
};

}  // namespace

double star_field_psf_flux(const star_field_psf& psf, double peak) {
    if (psf.profile == star_profile::gaussian) {
        const double sigma = psf.fwhm / FWHM_PER_SIGMA;
        return peak * 2.0 * PI * sigma * sigma;
    }
    const double alpha = moffat_alpha(psf);
    return peak * PI * alpha * alpha / (psf.moffat_beta - 1.0);
}

double star_field_psf_radius(const star_field_psf& psf, double peak) {
    double radius = 0.0;
    if (peak > DRAW_THRESHOLD) {
        if (psf.profile == star_profile::gaussian) {
            radius = psf.fwhm / FWHM_PER_SIGMA * std::sqrt(2.0 * std::log(peak / DRAW_THRESHOLD));
        } else {
            radius = moffat_alpha(psf) * std::sqrt(std::pow(peak / DRAW_THRESHOLD, 1.0 / psf.moffat_beta) - 1.0);
        }
    }
    // The lower bound keeps faint stars whole; the upper one bounds the work
    // for a very bright Moffat star (its light beyond is far below 1 ADU).
    return std::clamp(radius, 2.0 * psf.fwhm, 60.0 * psf.fwhm);
}

void star_field_psf_add(float* pixels, int width, int height, const star_field_psf& psf, double cx, double cy,
                        double peak) {
    const double radius = star_field_psf_radius(psf, peak);
    if (psf.profile == star_profile::gaussian) {
        gaussian_add(pixels, width, height, psf.fwhm / FWHM_PER_SIGMA, cx, cy, star_field_psf_flux(psf, peak),
                     radius);
    } else {
        moffat_add(pixels, width, height, psf, cx, cy, peak, radius);
    }
}

void star_field_galaxy_add(float* pixels, int width, int height, const star_field_galaxy& galaxy,
                           const star_field_orientation& orientation, double softening,
                           double reference_softening) {
    // The main body, and the bulge: a de Vaucouleurs profile, rounder than
    // the body, that gives the galaxy its bright core.
    const sersic_component parts[2] = {
        sersic_component(galaxy.peak, galaxy.effective_radius, galaxy.sersic_index, galaxy.axis_ratio, softening,
                         reference_softening),
        sersic_component(galaxy.bulge_peak, galaxy.bulge_radius, 4.0, std::sqrt(galaxy.axis_ratio), softening,
                         reference_softening)};
    const double radius = std::max(parts[0].reach(), parts[1].reach());
    if (radius <= 0.0) return;

    // The reach is in template pixels; a subject pixel spans scale of them.
    const double subject_radius = radius / orientation.scale;
    const star_field_point centre = star_field_to_subject(orientation, galaxy.x, galaxy.y);
    int x0, x1, y0, y1;
    span(centre.x, subject_radius, width, x0, x1);
    span(centre.y, subject_radius, height, y0, y1);
    if (x0 > x1 || y0 > y1) return;

    const double angle = galaxy.position_angle * PI / 180.0;
    const double major_x = std::cos(angle), major_y = std::sin(angle);
    auto profile = [&](double xs, double ys) {
        const star_field_point t = star_field_to_template(orientation, xs, ys);
        const double dx = t.x - galaxy.x, dy = t.y - galaxy.y;
        const double u = dx * major_x + dy * major_y;   // along the major axis
        const double v = -dx * major_y + dy * major_x;  // along the minor axis
        return parts[0].value(u, v) + parts[1].value(u, v);
    };
    // The bright centre changes quickly from pixel to pixel: sample it 3 x 3.
    const double core = std::max(3.0 * softening / orientation.scale, 3.0);
    for (int y = y0; y <= y1; ++y) {
        float* line = pixels + static_cast<std::size_t>(y) * width;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - centre.x, dy = y - centre.y;
            if (dx * dx + dy * dy > subject_radius * subject_radius) continue;
            double value = 0.0;
            if (dx * dx + dy * dy < core * core) {
                for (int j = -1; j <= 1; ++j) {
                    for (int i = -1; i <= 1; ++i) value += profile(x + i / 3.0, y + j / 3.0);
                }
                value /= 9.0;
            } else {
                value = profile(x, y);
            }
            line[x] += static_cast<float>(value);
        }
    }
}
