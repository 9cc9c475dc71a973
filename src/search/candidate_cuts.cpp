// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/candidate_cuts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

std::string formatted(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

std::string rejection_reason(const peak_measurement& peak, double psf_sigma, const weighted_moments& psf_shape,
                             double reach, const candidate_settings& settings) {
    const candidate& c = peak.measured;
    const double psf_fwhm = psf_shape.measured ? moments_fwhm(psf_shape) : FWHM_PER_SIGMA * psf_sigma;
    if (c.edge_distance < reach)
        return formatted("at the frame's edge: %.1f px from it, within the kernel and PSF reach of %.1f px",
                         c.edge_distance, reach);
    if (c.bad_pixel_distance < reach)
        return formatted("next to saturated or blank pixels: %.1f px from one, within the kernel and PSF reach of %.1f px",
                         c.bad_pixel_distance, reach);
    if (peak.masked_light) return "masked difference pixels within its light";
    if (c.dipole) return "a dipole: a positive and a negative lobe side by side (misalignment or a moving object)";
    if (c.star_wing_share > 0 && c.star_wing_share < settings.max_star_wing_share)
        return formatted("in a bright template star's wings with %.2f%% of its light: what the subtraction left of "
                         "the star, not a new source",
                         100.0 * c.star_wing_share);
    const weighted_moments& m = peak.moments;
    if (!m.measured || !(c.flux * peak.sign > 0)) return "no light of its sign above the local background";
    if (std::fabs(c.snr) < settings.min_snr)
        return formatted("faint over its local background (S/N %.1f): the significance stands on a broad residual",
                         std::fabs(c.snr));
    const double k = settings.shape_significance;
    const double w = m.weight_variance;
    const double psf_size = psf_shape.measured ? psf_shape.size : weighted_size(psf_sigma * psf_sigma, w);

    // A Gaussian of narrow_share of the PSF's width, fitted with the PSF,
    // peaks (1 + share^2) / (2 share^2) times as high as the fit says.
    const double share2 = settings.narrow_share * settings.narrow_share;
    const double sharp_excess = (1.0 - share2) / (2.0 * share2);
    const peak_sharpness& p = peak.sharpness;
    const bool sharp_peak = p.predicted > 0 && p.excess >= sharp_excess * p.predicted && p.excess >= k * p.noise;
    const double narrow_size = weighted_size(share2 * psf_sigma * psf_sigma, w);
    const bool small = m.size < narrow_size && m.size + k * m.size_err < psf_size;
    const std::string narrow =
        formatted("narrower than the PSF (FWHM %.2f px, the PSF's %.2f px; peak pixel %.1f times the PSF's): "
                  "a hot pixel or a cosmic ray",
                  c.fwhm, psf_fwhm, p.predicted > 0 ? 1.0 + p.excess / p.predicted : 0.0);
    if (sharp_peak) return narrow;
    // Light of one sign has a positive weighted size whatever its shape; a
    // negative one means light of the other sign around the peak outweighs
    // it: a ring or an arc left by a star whose PSF was not matched.
    if (!(m.size > 0)) return "light of both signs about it: the residual of a star, not a point source";
    if (small) return narrow;


    const double wide_sigma = settings.wide_factor * psf_sigma;
    if (m.size > weighted_size(wide_sigma * wide_sigma, w) && m.size - k * m.size_err > psf_size)
        return formatted("much wider than the PSF (FWHM %.2f px, the PSF's %.2f px): not a point source", c.fwhm,
                         psf_fwhm);

    // Against the PSF's own ellipticity: a slightly elongated PSF does not
    // make its sources elongated ones.
    const double psf_e1 = psf_shape.measured ? psf_shape.e1 : 0.0, psf_e2 = psf_shape.measured ? psf_shape.e2 : 0.0;
    const double chi1 = m.e1_err > 0 ? (m.e1 - psf_e1) / m.e1_err : 0.0;
    const double chi2 = m.e2_err > 0 ? (m.e2 - psf_e2) / m.e2_err : 0.0;
    if (c.elongation > settings.max_elongation && std::hypot(chi1, chi2) > k)
        return formatted("elongated (axis ratio %.2f): a trail, a spike or a residual", c.elongation);
    if (peak.sign > 0 && c.negative_fraction > settings.max_negative_fraction)
        return formatted("mostly negative: %.0f%% of its 5 x 5 stamp lies below the background",
                         100.0 * c.negative_fraction);
    // Noise alone leaves about one unit of chi^2 a pixel; what lies beyond,
    // as a share of the source's own power, is light of another shape.
    const fit_residual& r = peak.residual;
    const double excess = r.chi2 - r.pixels;
    if (r.model > 0 && r.pixels > 0 && excess > k * std::sqrt(2.0 * r.pixels) &&
        excess > settings.max_residual_share * r.model)
        return formatted("unlike the PSF (the PSF fit leaves %.0f%% of its core's power): a cosmic ray or a hot pixel",
                         100.0 * excess / r.model);
    return {};
}

double shape_score(const candidate& measured, double psf_fwhm) {
    if (!(measured.fwhm > 0) || !(psf_fwhm > 0) || !(measured.elongation >= 1)) return 0.0;
    const double ratio = measured.fwhm / psf_fwhm;
    return std::min(ratio, 1.0 / ratio) / measured.elongation;
}
