// The cuts that leave a measured peak out, each with the text that says why,
// and the shape score that ranks the rest.
#pragma once

#include <string>

#include "search/candidate_measure.h"

// Why the peak is left out, or empty when it passes. A shape cut applies only
// when the measured shape departs from the PSF's by shape_significance
// standard errors as well: narrower (its weighted size, or its peak pixel
// standing above the fitted PSF as far as a source of narrow_share of the
// PSF's width would), wider, elongated (the ellipticity). The first cut that
// applies gives the reason, in this order: the frame's edge, saturated or
// blank pixels, masked difference pixels, a dipole, no light above the
// background, a fitted S/N below min_snr, narrower than narrow_share of the PSF, wider than wide_factor
// PSFs, elongated, and (for a positive peak only) mostly negative. A negative
// peak that passes is a star that faded. psf_sigma and reach are those of the
// difference.
std::string rejection_reason(const peak_measurement& peak, double psf_sigma, double reach,
                             const candidate_settings& settings);

// 1 for a round source of the PSF's width, falling as the width departs from
// it (the smaller of the two widths over the larger) and as it grows
// elongated (divided by the elongation).
double shape_score(const candidate& measured, double psf_sigma);
