// SPDX-License-Identifier: GPL-3.0-or-later
// Candidates for new or brightened sources, read off a PSF-matched difference:
// the peaks of its significance image, each measured (position, flux, shape,
// its surroundings) and then kept or left out by plain cuts, each with the
// reason a user can read.
//
// The search looks at both signs. A positive peak is light that is new in the
// subject; it is kept or rejected. A negative peak is light the subject has
// lost; one that passes the same cuts is a star that faded and goes to its
// own list, never among the candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/celestial_wcs.h"
#include "image/image_record.h"
#include "search/psf_matched_difference.h"

// A template star as a plain position in the subject's frame (0-based, pixel
// centres at whole numbers), e.g. a detected_star of star_detect carried over
// by the alignment, with its light.
struct star_position {
    double x = 0.0;
    double y = 0.0;
    double flux = 0.0;  // sky-subtracted light in the template's units; 0 when not known
};

struct candidate {
    int rank = 0;                      // 1 = best (highest score) within its list
    double x = 0.0, y = 0.0;           // sub-pixel centre, 0-based, in the subject's frame
    std::optional<sky_position> sky;   // through the subject's celestial WCS, when one was given
    double significance = 0.0;         // the significance image at the peak: positive for new light
    double snr = 0.0;                  // flux / flux_err (negative for lost light)
    double flux = 0.0;                 // PSF-fitted flux on the difference, subject units (negative: lost light)
    double flux_err = 0.0;             // its standard error, from the noise plane and the local background
    double fwhm = 0.0;                 // full width at half maximum of the source, px (the PSF taken out of the
                                       // weighted second moments it was measured with)
    double elongation = 1.0;           // major over minor axis of the source
    double negative_fraction = 0.0;    // share of the 5 x 5 stamp about the peak below the local background
    double score = 0.0;                // |snr| times the shape score (1 for a round source of the PSF's width)
    double template_star_distance = 0.0;  // to the nearest template star, px; infinity when there is none
    double star_wing_share = 0.0;      // |flux| over the light (subject units) of the brightest template star
                                       // within star_wing_reach; 0 when there is none of known flux
    double bad_pixel_distance = 0.0;   // to the nearest saturated or blank pixel of either image, px;
                                       // infinity when none lies within twice the bad-pixel reach
    double edge_distance = 0.0;        // to the nearest edge of the frame, px
    bool dipole = false;               // a lobe of the other sign beside it, of comparable flux
    std::string reason;                // why it was left out; empty when kept
};

struct candidate_settings {
    double threshold = 5.0;             // |significance| a peak needs
    double min_snr = 4.0;               // the PSF-fitted S/N over the local background a peak needs as well
                                        // (a broad residual lifts the significance, not the fitted flux)
    double narrow_share = 0.5;          // FWHM below this share of the PSF's: a hot pixel or cosmic ray
    double wide_factor = 2.0;           // FWHM above this many PSF widths: not a point source
    double max_elongation = 1.6;        // longer than this over its width: a trail, a spike, a residual
    double shape_significance = 3.5;    // a shape cut needs the departure from the PSF to be this many
                                        // standard errors of the moments (noise alone distorts faint sources)
    double max_negative_fraction = 0.6; // a positive peak with more of its stamp below the background
    double max_residual_share = 0.2;    // what the PSF fit leaves of the core, over the source's own power,
                                        // above this: not of the PSF's shape (a cosmic ray, a hot pixel)
    double dipole_snr = 7.0710678118654752;  // combined S/N of two lobes (sqrt(2) x 5) that makes a dipole
    double dipole_lobe_significance = 3.0;   // the other lobe's |significance| at least this
    double dipole_max_lobe_fraction = 0.65;  // a dipole when neither lobe holds more of the two's flux
    // A peak within star_wing_reach PSF FWHMs of a template star, with less
    // than max_star_wing_share of that star's light, is what the kernel left
    // of the star's wings (a wing the kernel's Gaussians do not follow), not
    // a new source: one of that star's S/N would be far brighter.
    double star_wing_reach = 3.0;
    double max_star_wing_share = 0.015;
    double kernel_radius = 0.0;         // reach of the matching kernel, px; 0 or less: 3 PSF sigmas
    std::int32_t saturation_level = PIXEL_VALID_MAX;  // a pixel at or above it is saturated
};

struct candidate_list {
    std::vector<candidate> kept;      // new or brightened sources that pass every cut, best first
    std::vector<candidate> rejected;  // peaks of either sign left out, each with its reason, best first
    std::vector<candidate> faded;     // negative peaks that pass the cuts: stars that faded, best first
    std::string refused;              // why nothing was searched (inputs that do not fit); empty otherwise
};

// Finds the candidates of a difference of subject and aligned template (both
// in the subject's frame, as large as the difference). template_stars may be
// empty; subject_wcs may be null (then no candidate has a sky position); it is
// used from the calling thread only. Planes or images of another size, or a
// PSF width that is not a positive number, give empty lists and a refused
// text. The lists do not depend on the number of threads.
candidate_list find_candidates(const psf_matched_difference& difference, const image_record& subject,
                               const image_record& aligned_template, const std::vector<star_position>& template_stars,
                               celestial_wcs* subject_wcs, const candidate_settings& settings);

// The distance within which a saturated or blank pixel, or the frame's edge,
// spoils a measurement: the kernel's reach (which spreads a bad pixel into
// the difference) plus 3 PSF sigmas (the source's own light).
double bad_pixel_reach(double psf_sigma, const candidate_settings& settings);

// FWHM of a Gaussian of the given sigma.
constexpr double FWHM_PER_SIGMA = 2.3548200450309493;
