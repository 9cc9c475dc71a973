// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic star fields for tests, the demo and benchmarks: a template image
// of a piece of sky and, from the same parameters, subject images of that sky
// moved by a known offset and rotation, with new noise and optionally a new
// point source (the supernova). Deterministic for a seed.
//
// Coordinates: pixel (x, y) is element y * width + x, row y = 0 is the first
// row of the FITS file, and the centre of pixel (x, y) lies at (x, y). The sky
// is described in template pixel coordinates. A subject pixel (xs, ys) shows
// the template position
//     xt = scale * ( x' cos(rotation) + ys sin(rotation)) - x_offset
//     yt = scale * (-x' sin(rotation) + ys cos(rotation)) - y_offset
// with x' = -xs for a mirrored subject (flipped left to right) and x' = xs
// otherwise. scale is the template pixels one subject pixel spans (1.01: the
// subject sees 1% more sky across). With scale 1 this is the orientation the
// aligner fits (X, Y, theta, mirrored); a scale other than 1 is a trap that no
// rigid fit can match exactly. A curvature c (per pixel) bends the subject as
// optics that distort do, beyond what any linear fit takes up:
//     xt += c ys^2,  yt += c x'^2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_record.h"

// The largest value a pixel can hold: brighter light saturates there.
constexpr double STAR_FIELD_SATURATION = 65535.0;

enum class star_profile { gaussian, moffat };

// An elliptical galaxy: a Sersic body and a bulge (a de Vaucouleurs profile
// with the same centre and major axis, rounder than the body), both softened
// at the centre by the seeing so that there is no cusp. Its peaks are those
// the template's seeing gives; wider seeing lowers the centre alone.
struct star_field_galaxy {
    double x = 512.0;                // centre, template pixel coordinates
    double y = 512.0;
    double peak = 2500.0;            // central brightness of the body above the sky, ADU
    double effective_radius = 40.0;  // half-light radius of the body along the major axis, pixels
    double sersic_index = 1.0;       // of the body: 1 exponential disc, 4 de Vaucouleurs; 0.3 to 8
    double axis_ratio = 0.5;         // minor over major axis of the body, (0, 1]
    double position_angle = 30.0;    // of the major axis, degrees from +x towards +y
    double bulge_peak = 5000.0;      // central brightness of the bulge; 0: none
    double bulge_radius = 6.0;       // half-light radius of the bulge, pixels
};

// The sky and the camera of a template. Brightness is in ADU (data numbers).
struct star_field_params {
    int width = 1024;  // 1 to 32768 each, at most 16384 x 16384 pixels in all
    int height = 1024;
    std::uint64_t seed = 1;  // the stars, and the template's noise and hot pixels

    // Stars per template frame (every frame-sized tile of the sky holds this
    // many, so a subject moved off the template still sees a full field).
    // Their peaks follow a power law N(> peak) ~ peak^-luminosity_slope
    // between the two limits: many faint stars, few bright ones. A peak is
    // the star's in the template's seeing: every frame gives a star the same
    // light, so a frame of wider seeing shows it with a lower peak.
    int star_count = 400;
    double faintest_peak = 20.0;      // central brightness above the sky
    double brightest_peak = 150000.0; // above 65535 minus the sky: saturated
    double luminosity_slope = 0.8;

    star_profile profile = star_profile::moffat;
    double fwhm = 3.0;         // full width at half maximum, pixels, 0.5 to 100
    double moffat_beta = 3.0;  // Moffat wing exponent, above 1

    double sky_level = 1000.0;  // ADU
    double gain = 1.0;          // electrons per ADU: sets the Poisson noise
    double read_noise = 5.0;    // ADU, Gaussian
    bool noise = true;          // false: the exact noise-free picture

    std::optional<star_field_galaxy> galaxy;

    // Single bright pixels of the camera: the same detector pixels in the
    // template and its subjects (they do not move with the sky).
    int hot_pixel_count = 0;
    double hot_pixel_peak = 40000.0;  // amplitudes spread from 1/20 of this up to it

    std::string object = "NGC 1234";
    std::string date_obs = "2004-10-12T21:05:33";
};

struct star_field_supernova {
    double x = 0.0;  // template pixel coordinates (its place on the sky)
    double y = 0.0;
    double peak = 5000.0;  // central brightness above the sky, ADU
};

// A subject of a template: the orientation, and what differs on its night.
struct star_field_subject_params {
    double x_offset = 0.0;  // X, pixels
    double y_offset = 0.0;  // Y, pixels
    double rotation = 0.0;  // theta, radians
    bool mirrored = false;  // flipped left to right before the rotation
    double scale = 1.0;     // template pixels per subject pixel, 0.1 to 10
    double curvature = 0.0;  // per pixel, at most 1e-4 in size
    std::uint64_t noise_seed = 2;  // the subject's noise
    std::optional<double> fwhm;       // the template's when absent; stars keep their light
    std::optional<double> sky_level;  // the template's when absent
    // The light of the stars and the galaxy relative to the template's (a
    // longer exposure, clearer air); the sky is sky_level and the supernova
    // its own peak. At the template's seeing the subject then reads exposure x
    // template + (its sky - exposure x the template's sky) wherever nothing
    // saturates; at other seeing each star's light is exposure times its
    // light in the template.
    double exposure = 1.0;
    std::optional<star_field_supernova> supernova;
    std::string date_obs = "2005-11-01T23:14:15";
};

// The transformation between the two frames.
struct star_field_orientation {
    double x_offset = 0.0;
    double y_offset = 0.0;
    double rotation = 0.0;
    bool mirrored = false;
    double scale = 1.0;
    double curvature = 0.0;
};

struct star_field_point {
    double x = 0.0;
    double y = 0.0;
};

star_field_point star_field_to_template(const star_field_orientation& orientation, double xs, double ys);
star_field_point star_field_to_subject(const star_field_orientation& orientation, double xt, double yt);

// How far a fitted orientation is from the truth: the worst distance, over a
// 9 x 9 grid of a width x height subject frame, between where the two carry a
// subject pixel, among the points the truth carries onto a template of the
// same size.
double star_field_worst_mapping_error(int width, int height, const star_field_orientation& truth,
                                      const star_field_orientation& fit);

// The orientation that turns a width x height frame by rotation (radians)
// about its centre, mirrored and scaled about it as asked, and then shifts it:
// the subject's central pixel shows the template position centre - (x_shift,
// y_shift). A mirrored or scaled subject so shows the same field as the
// template, seen the other way round or at another pixel scale.
star_field_orientation star_field_about_centre(int width, int height, double rotation, double x_shift,
                                               double y_shift, bool mirrored = false, double scale = 1.0);

// The subject parameters' orientation set to orientation; the rest unchanged.
void star_field_set_orientation(star_field_subject_params& subject, const star_field_orientation& orientation);

// One star whose centre lies inside an image.
struct star_field_star {
    std::int64_t id = 0;  // the same star has the same id in template and subject
    double x = 0.0;       // centre in this image
    double y = 0.0;
    double template_x = 0.0;  // centre in template coordinates
    double template_y = 0.0;
    double peak = 0.0;  // central brightness of the profile above the sky; the
                        // brightest pixel is a little lower (it averages over its area)
    double flux = 0.0;  // total light, ADU
};

struct star_field_hot_pixel {
    int x = 0;
    int y = 0;
    double amplitude = 0.0;  // added to the pixel, ADU
};

// A generated image and the truth about it.
struct star_field_image {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;  // ADU, 0 to 65535, element y * width + x
    std::string object;
    std::string date_obs;
    std::uint64_t seed = 0;        // of the sky
    std::uint64_t noise_seed = 0;  // of this image's noise (the sky seed for a template)
    bool is_subject = false;
    star_field_orientation orientation;  // zero for a template
    double fwhm = 0.0;
    double sky_level = 0.0;
    std::vector<star_field_star> stars;  // centres inside the frame, brightest first
    std::vector<star_field_hot_pixel> hot_pixels;
    std::optional<star_field_point> galaxy;     // its centre in this image
    std::optional<star_field_star> supernova;  // subject only; id -1

    float at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using star_field_image_ptr = std::unique_ptr<star_field_image>;

// The template of the sky. Null and status 1 on bad parameters or when memory
// runs out (reported through gui_error).
star_field_image_ptr star_field_make_template(const star_field_params& params, int& status);

// A subject of the template that params make: same stars and galaxy, moved by
// the subject's orientation. Null and status 1 on failure (through gui_error).
star_field_image_ptr star_field_make_subject(const star_field_params& params,
                                             const star_field_subject_params& subject, int& status);

// The image as a record, pixels rounded as a 16-bit file holds them and values
// below 1 made BLANK_VALUE; object_name set (cut to fit), date and time codes
// -1. The caller runs image_statistics before handing it on.
image_ptr star_field_to_record(const star_field_image& image);
