// SPDX-License-Identifier: GPL-3.0-or-later
// The cuts that leave a measured peak out, each with the text that says why,
// and the shape score that ranks the rest.
#pragma once

#include <string>

#include "search/candidate_measure.h"

// Why the peak is left out, or empty when it passes. The first cut that
// applies gives the reason, in this order: the frame's edge; saturated or
// blank pixels; masked difference pixels; a dipole; within star_wing_reach
// FWHMs of a template star with less than max_star_wing_share of its light
// (the star's wing residual); no light of its sign
// above the local background; a fitted S/N below min_snr; a peak pixel
// standing above the fitted PSF as far as a source of narrow_share of the
// PSF's width would (narrower than the PSF); light of both signs (a negative
// weighted size: the ring or arc of a star whose PSF was not matched); a
// weighted size below that of narrow_share of the PSF (narrower); above that
// of wide_factor PSFs (wider); elongated; for a positive peak only, mostly
// negative; and a core the fitted PSF leaves more than max_residual_share
// of its power in (unlike the PSF: a cosmic ray as wide as the PSF's core). Each size and shape cut needs the departure from the
// PSF's to be shape_significance standard errors of the moments as well, so
// that noise alone does not distort a faint source out of the list. A
// negative peak that passes is a star that faded. psf_sigma and reach are
// those of the difference; psf_shape is psf_moments of its PSF, the size,
// ellipticity and FWHM a point source has (when not measured, a Gaussian's
// of psf_sigma).
std::string rejection_reason(const peak_measurement& peak, double psf_sigma, const weighted_moments& psf_shape,
                             double reach, const candidate_settings& settings);

// 1 for a round source of the PSF's FWHM, falling as the width departs from
// it (the smaller of the two widths over the larger) and as it grows
// elongated (divided by the elongation).
double shape_score(const candidate& measured, double psf_fwhm);
