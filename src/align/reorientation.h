// SPDX-License-Identifier: GPL-3.0-or-later
// Reorientation: the template resampled into the subject's frame by the
// fitted orientation, after Gaussian smoothing. A workspace is made for one
// template-subject pair and owned by the run that uses it, so runs on other
// pairs may go side by side.
#pragma once

#include "align/model_parameters.h"
#include "image/image_record.h"

struct reorientation_workspace {
    image_record output;  // the subject's width and height
    // The template's width and height once made; empty until a width needs
    // it (see reorientate).
    image_record smoothed_template;
    // The convolution width the smoothed template was last made for;
    // BLANK_VALUE until the first smoothing.
    double smoothing_width = BLANK_VALUE;

    bool warnings = true;  // warn of clamped and unreadable reads
    // Output pixels the last reorientate clamped into 1 to 65535.
    std::size_t clamped_pixels = 0;
    // Read four pixels at a time where the processor has AVX2, otherwise two:
    // both give the same pixels and warnings (tests compare the two).
    bool four_wide_reads = true;

    // The workspace for a pair: a blank output of the subject's size. The
    // template is read by reorientate.
    reorientation_workspace(const image_record& template_image, const image_record& subject, bool warnings = true);

    // The same, the output taking over the subject's pixel buffer (the
    // subject is left without pixels) instead of allocating one.
    reorientation_workspace(const image_record& template_image, image_record&& subject, bool warnings = true);

    // Fills the output: every output pixel (x, y) holds the smoothed template
    // read by lsu_read_pixel (through the direct arithmetic, which gives
    // GSL's results, and without allocating anything per pixel) at
    // (tx, ty) = template_point_of(parameters.placement, (x, y)),
    // truncated toward zero, or BLANK_VALUE where (tx, ty) lies outside
    // [0, width - 1) x [0, height - 1) of the template or the read gives no
    // value. A read beyond 1 to 65535 (the cubic overshooting next to a
    // saturated or bright star) is clamped to the range and counted in
    // clamped_pixels; with warnings on, one line for the image says how many,
    // and each read with no value is warned about as lsu_read_pixel does.
    // The template is read as smoothed for parameters.convolution_width:
    // when that kernel keeps only its centre (the alignment run's width of
    // 0.001 among them) the smoothed template would be the template with its
    // border and the pixels next to blanks made blank, so the template is
    // read in place with exactly those pixels treated as blank, and no
    // smoothed template is made or used. Otherwise the template is smoothed
    // first unless it is already smoothed for that width. Where the
    // placement's scale is far from 1 the read is lanczos_resample's instead
    // of the cubic (blank where its kernel is not clear). Does nothing when
    // status is non-zero on entry; it never fails, so status is never set.
    void reorientate(const image_record& template_image, const model_parameters& parameters, int& status);

    // Makes the smoothed template for parameters.convolution_width w
    // (Gaussian of sigma w + 0.001 over a half-width of 3 w + 1 truncated
    // toward zero) and records w as the cached width.
    void template_smooth(const image_record& template_image, const model_parameters& parameters);

    // Moves the output image out into a record of its own, without copying
    // its pixels; the output then has no pixels until the next reorientate.
    image_ptr take_output();
};
