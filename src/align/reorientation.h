// Reorientation: the template resampled into the subject's frame by the
// fitted orientation, after Gaussian smoothing. There is one workspace at a
// time, made for a template-subject pair and released after use.
#pragma once

#include "align/model_parameters.h"
#include "image/image_record.h"

struct reorientation_workspace {
    image_record output;             // the subject's width and height
    image_record smoothed_template;  // the template's width and height
    // The convolution width the smoothed template was last made for;
    // BLANK_VALUE until the first smoothing.
    double smoothing_width = BLANK_VALUE;
};

// Makes the workspace for a pair (replacing any earlier one): an output of the
// subject's size and a smoothed template of the template's size, both blank.
void reorientation_workspace_create(const image_record& template_image, const image_record& subject);

// Releases the workspace and both its images. Without one it does nothing.
void reorientation_workspace_free();

// The current workspace, or null before create and after free.
reorientation_workspace* reorientation_workspace_current();

// Fills the workspace's output: every output pixel (x, y) holds the smoothed
// template read by lsu_read_pixel (through the direct arithmetic, which gives
// GSL's results, and without allocating anything per pixel) at
//   tx = x cos(rotation) + y sin(rotation) - x_offset
//   ty = -x sin(rotation) + y cos(rotation) - y_offset
// truncated toward zero, or BLANK_VALUE where (tx, ty) lies outside
// [0, width - 1) x [0, height - 1) of the template or the read gives no value.
// Smooths the template first unless the workspace already holds it smoothed
// for parameters.convolution_width. Does nothing when status is non-zero on
// entry or there is no workspace; it never fails, so status is never set.
void reorientate(const image_record& template_image, const model_parameters& parameters, int& status);

// Makes the workspace's smoothed template for parameters.convolution_width w
// (Gaussian of sigma w + 0.001 over a half-width of 3 w + 1 truncated toward
// zero) and records w as the cached width. Without a workspace it does nothing.
void template_smooth(const image_record& template_image, const model_parameters& parameters);

// Moves the output image out of the workspace into a record of its own,
// without copying its pixels; the workspace's output then has no pixels until
// the next reorientate. Null without a workspace.
image_ptr reorientation_take_output();
