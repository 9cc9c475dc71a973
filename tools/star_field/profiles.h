// SPDX-License-Identifier: GPL-3.0-or-later
// Light profiles drawn into a generator's signal buffer: stars (Gaussian or
// Moffat, integrated over each pixel) and the Sersic galaxy.
#pragma once

#include "star_field/star_field.h"

struct star_field_psf {
    star_profile profile = star_profile::moffat;
    double fwhm = 3.0;
    double moffat_beta = 3.0;
};

// Total light of a star of this central brightness.
double star_field_psf_flux(const star_field_psf& psf, double peak);

// How far from its centre a star of this peak is drawn: out to where its
// profile falls below a small fraction of one ADU, at least 2 FWHM.
double star_field_psf_radius(const star_field_psf& psf, double peak);

// Adds a star centred at (cx, cy) to pixels (width x height, row by row),
// each pixel receiving the profile's mean over its area, so that the light's
// centre stays where the star is.
void star_field_psf_add(float* pixels, int width, int height, const star_field_psf& psf, double cx, double cy,
                        double peak);

// Adds the galaxy, whose shape is given in template coordinates, to an image
// whose pixels map to the template through the orientation. softening
// (template pixels) rounds the centre off as the seeing does; the galaxy's
// peaks are its central brightness at reference_softening (the template's
// seeing), and wider softening lowers the centre alone, so that the galaxy's
// light is nearly the same in every frame.
void star_field_galaxy_add(float* pixels, int width, int height, const star_field_galaxy& galaxy,
                           const star_field_orientation& orientation, double softening,
                           double reference_softening);
