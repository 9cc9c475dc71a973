// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "align/lsu_read_pixel.h"
#include "align/reorientation.h"
#include "core/config.h"
#include "core/log.h"
#include "support/lsu_read_pixel_gsl.h"
#include "support/real_observations.h"
#include "support/resampling_fixtures.h"

namespace {

class reorientation : public testing::Test {
protected:
    void TearDown() override { config_reset(); }
};

model_parameters placed(double x_offset, double y_offset, double rotation, double width = 0.001) {
    model_parameters parameters;
    parameters.placement.x_offset = x_offset;
    parameters.placement.y_offset = y_offset;
    parameters.placement.rotation = rotation;
    parameters.convolution_width = width;
    return parameters;
}

// Makes the workspace for the pair and reorientates; the output and the
// smoothed template are in the workspace returned.
reorientation_workspace reorientated(const image_record& template_image, const image_record& subject,
                                     const model_parameters& parameters, bool four_wide_reads = true) {
    reorientation_workspace workspace(template_image, subject);
    workspace.four_wide_reads = four_wide_reads;
    int status = 0;
    workspace.reorientate(template_image, parameters, status);
    EXPECT_EQ(status, 0);
    return workspace;
}

// The smoothed template that the parameters' width makes, as template_smooth
// makes it for a workspace of its own.
image_record smoothed_for(const image_record& template_image, const model_parameters& parameters) {
    reorientation_workspace workspace(template_image, template_image);
    workspace.template_smooth(template_image, parameters);
    return workspace.smoothed_template;
}

int count_values(const image_record& image) {
    return static_cast<int>(std::count_if(image.pixels.begin(), image.pixels.end(),
                                          [](std::int32_t pixel) { return pixel != BLANK_VALUE; }));
}

// The straightforward resampling: every pixel through GSL's interpolation,
// a value beyond 1 to 65535 clamped to the range (and counted in one line
// for the image), a read with no value blank (and warned about). The direct
// path that reorientate takes must give exactly these pixels and lines.
std::vector<std::int32_t> gsl_reorientation(const image_record& smoothed, int width, int height,
                                            const model_parameters& p) {
    const double cos_theta = std::cos(p.placement.rotation);
    const double sin_theta = std::sin(p.placement.rotation);
    std::vector<std::int32_t> pixels;
    std::size_t clamped = 0;
    const bool curved = p.placement.model == transform_model::poly2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const pixel_point bent = template_point_of(p.placement, {double(x), double(y)});
            const double tx = curved ? bent.x : x * cos_theta + y * sin_theta - p.placement.x_offset;
            const double ty = curved ? bent.y : -x * sin_theta + y * cos_theta - p.placement.y_offset;
            std::int32_t value = BLANK_VALUE;
            if (tx >= 0 && tx < smoothed.width - 1.0 && ty >= 0 && ty < smoothed.height - 1.0) {
                bool interpolated = false;
                const double read = lsu_read_pixel_gsl_value(smoothed, tx, ty, interpolated);
                if (!interpolated) {
                    value = static_cast<std::int32_t>(read);
                } else if (read >= 1.0 && read <= 65535.0) {
                    value = static_cast<std::int32_t>(read);
                } else if (read > 65535.0 || read < 1.0) {
                    value = read > 65535.0 ? 65535 : 1;
                    ++clamped;
                } else {
                    int status = 0;
                    lsu_checked_result(tx, ty, read, status, true);
                }
            }
            pixels.push_back(value);
        }
    }
    if (clamped > 0) {
        gui_log(format_message("*** WARNING: reorientation: %zu pixels clamped to the valid range 1 to 65535 (the "
                               "interpolation overshoots next to saturated or very bright stars)\n",
                               clamped));
    }
    return pixels;
}

// Whole-pixel offsets without rotation: every output pixel is a template pixel
// or blank. The expectation follows the rules directly: at the alignment
// run's width the smoothed template is the template wherever its 3 x 3 block
// is clear of blanks, of the first column and row and of the last two; an
// output pixel keeps its value when it maps inside the template and its 4 x 4
// window (moved inward at the edges) holds no blank of the smoothed template.
struct shift_case {
    const char* name;
    int template_width, template_height;
    int subject_width, subject_height;
    int x_offset, y_offset;
    int blank_x, blank_y;  // a blank template pixel, or -1
    int values;            // output pixels that are not blank, counted by hand
};

void PrintTo(const shift_case& c, std::ostream* out) { *out << c.name; }

class reorientation_shift : public reorientation, public testing::WithParamInterface<shift_case> {};

bool smoothed_holds_value(const image_record& t, int x, int y) {
    if (x < 1 || y < 1 || x + 1 > t.width - 2 || y + 1 > t.height - 2) return false;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (t.at(x + dx, y + dy) == BLANK_VALUE) return false;
        }
    }
    return true;
}

std::int32_t expected_shifted(const image_record& t, int tx, int ty) {
    if (tx < 0 || tx >= t.width - 1 || ty < 0 || ty >= t.height - 1) return BLANK_VALUE;
    const int x0 = std::clamp(tx - 1, 0, t.width - 5);
    const int y0 = std::clamp(ty - 1, 0, t.height - 5);
    for (int y = y0; y < y0 + 4; ++y) {
        for (int x = x0; x < x0 + 4; ++x) {
            if (!smoothed_holds_value(t, x, y)) return BLANK_VALUE;
        }
    }
    return t.at(tx, ty);
}

TEST_P(reorientation_shift, carries_template_pixels_and_blanks_the_rest) {
    const shift_case& c = GetParam();
    image_record template_image = resampling_star_field(c.template_width, c.template_height, 3, 21);
    if (c.blank_x >= 0) template_image.at(c.blank_x, c.blank_y) = BLANK_VALUE;
    const image_record subject = resampling_image(c.subject_width, c.subject_height, 1);
    const image_record output =
        reorientated(template_image, subject, placed(c.x_offset, c.y_offset, 0.0)).output;
    ASSERT_EQ(output.width, c.subject_width);
    ASSERT_EQ(output.height, c.subject_height);
    ASSERT_EQ(output.pixels.size(), static_cast<std::size_t>(c.subject_width) * c.subject_height);
    for (int y = 0; y < c.subject_height; ++y) {
        for (int x = 0; x < c.subject_width; ++x) {
            EXPECT_EQ(output.at(x, y), expected_shifted(template_image, x - c.x_offset, y - c.y_offset))
                << x << ", " << y;
        }
    }
    EXPECT_EQ(count_values(output), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    resampling, reorientation_shift,
    testing::Values(
        // Columns and rows 2 to size - 5 keep their values.
        shift_case{"identity", 20, 16, 20, 16, 0, 0, -1, -1, 14 * 10},
        // Output pixel (x, y) holds template pixel (x + 1, y).
        shift_case{"one_column", 20, 16, 20, 16, -1, 0, -1, -1, 14 * 10},
        shift_case{"two_columns_three_rows", 20, 16, 20, 16, 2, -3, -1, -1, 14 * 9},
        shift_case{"larger_subject", 20, 16, 30, 25, 0, 0, -1, -1, 14 * 10},
        shift_case{"smaller_subject", 20, 16, 10, 8, 0, 0, -1, -1, 8 * 6},
        // The hole spans columns and rows 8 to 10 of the smoothed template;
        // windows reaching it start at columns 6 to 11 and rows 6 to 11.
        shift_case{"blank_pixel", 20, 16, 20, 16, 0, 0, 9, 7, 14 * 10 - 6 * 6}),
    [](const testing::TestParamInfo<shift_case>& info) { return std::string(info.param.name); });

TEST_F(reorientation, a_star_lands_where_the_orientation_carries_it) {
    // The subject pixel (x, y) reads the template at
    // (x cos t + y sin t - X, -x sin t + y cos t - Y); solved for (x, y).
    const double star_x = 64.3, star_y = 47.6;
    image_record template_image = resampling_image(128, 96, 1000);
    resampling_add_star(template_image, star_x, star_y, 2.0, 30000);
    struct orientation_case {
        double x_offset, y_offset, rotation;
    };
    const orientation_case cases[] = {{0, 0, 0}, {5.5, -3.25, 0}, {-10.3, 7.7, 0.2}, {3, 4, -0.35}};
    for (const orientation_case& c : cases) {
        const image_record output =
            reorientated(template_image, resampling_image(128, 96, 1), placed(c.x_offset, c.y_offset, c.rotation))
                .output;
        const double u = star_x + c.x_offset, v = star_y + c.y_offset;
        const double expected_x = u * std::cos(c.rotation) - v * std::sin(c.rotation);
        const double expected_y = u * std::sin(c.rotation) + v * std::cos(c.rotation);
        double sum = 0, sum_x = 0, sum_y = 0;
        for (int y = int(expected_y) - 8; y <= int(expected_y) + 8; ++y) {
            for (int x = int(expected_x) - 8; x <= int(expected_x) + 8; ++x) {
                const double excess = output.at(x, y) - 1000.0;
                ASSERT_GT(excess, -10.0) << "blank or undershoot at " << x << ", " << y;
                sum += excess;
                sum_x += excess * x;
                sum_y += excess * y;
            }
        }
        EXPECT_LE(std::abs(sum_x / sum - expected_x), 0.1) << c.x_offset << ", " << c.y_offset << ", " << c.rotation;
        EXPECT_LE(std::abs(sum_y / sum - expected_y), 0.1) << c.x_offset << ", " << c.y_offset << ", " << c.rotation;
    }
}

struct pair_case {
    const char* name;
    int template_width, template_height, subject_width, subject_height;
    unsigned seed;
    double x_offset, y_offset, rotation, width;
    double curvature;  // a poly2 placement: x_T gains this times y^2, y_T times x y
};

void PrintTo(const pair_case& c, std::ostream* out) { *out << c.name; }

class reorientation_paths : public reorientation, public testing::WithParamInterface<pair_case> {};

TEST_P(reorientation_paths, give_the_gsl_pixels_and_warnings_pixel_for_pixel) {
    const pair_case& c = GetParam();
    image_record template_image = resampling_star_field(c.template_width, c.template_height, 60, c.seed);
    // Blanks inside, in a block, and on each edge; a saturated star whose
    // core holds the largest value. Where the kernel keeps only its centre
    // the template is read in place, and these must still be judged as the
    // smoothed template holds them.
    template_image.at(c.template_width / 3, c.template_height / 2) = BLANK_VALUE;
    for (int y = 40; y < 43; ++y) {
        for (int x = 70; x < 72; ++x) template_image.at(x, y) = BLANK_VALUE;
    }
    template_image.at(0, c.template_height / 4) = BLANK_VALUE;
    template_image.at(c.template_width - 1, c.template_height / 3) = BLANK_VALUE;
    template_image.at(c.template_width / 4, 0) = BLANK_VALUE;
    template_image.at(c.template_width / 5, c.template_height - 2) = BLANK_VALUE;
    resampling_add_star(template_image, 2.0 * c.template_width / 3, c.template_height / 4.0, 1.5, 200000);
    const image_record subject = resampling_image(c.subject_width, c.subject_height, 1);
    model_parameters parameters = placed(c.x_offset, c.y_offset, c.rotation, c.width);
    if (c.curvature != 0.0) {
        const pixel_transform& p = parameters.placement;
        parameters.placement = poly2_transform(forward_linear(p), {0.0, 0.0, c.curvature, 0.0, c.curvature, 0.0},
                                               p.x_offset, p.y_offset, p.mirrored);
    }
    std::vector<std::int32_t> reference;
    std::string gsl_log;
    {
        resampling_log_capture log;
        reference = gsl_reorientation(smoothed_for(template_image, parameters), c.subject_width, c.subject_height,
                                      parameters);
        gsl_log = log.text();
    }
    // Four reads at a time (where the processor has AVX2) and two.
    for (const bool four_wide : {true, false}) {
        std::string direct_log;
        std::optional<reorientation_workspace> workspace;
        {
            resampling_log_capture log;
            workspace.emplace(reorientated(template_image, subject, parameters, four_wide));
            direct_log = log.text();
        }
        const image_record& output = workspace->output;
        int differ = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) differ += output.pixels[i] != reference[i];
        EXPECT_EQ(differ, 0) << (four_wide ? "four" : "two") << " at a time";
        EXPECT_EQ(direct_log, gsl_log) << (four_wide ? "four" : "two") << " at a time";
        EXPECT_GT(count_values(output), c.subject_width * c.subject_height / 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    resampling, reorientation_paths,
    testing::Values(pair_case{"identity", 300, 260, 300, 260, 1, 0, 0, 0, 0.001, 0.0},
                    pair_case{"sub_pixel_shift", 300, 260, 300, 260, 2, 12.37, -7.81, 0, 0.001, 0.0},
                    pair_case{"rotation_other_size", 300, 260, 280, 270, 3, -40.25, 3.5, -0.17, 0.001, 0.0},
                    pair_case{"half_turn", 300, 260, 300, 260, 4, -299.4, -259.6, 3.14159265358979, 0.001, 0.0},
                    pair_case{"smoothed", 300, 260, 300, 260, 5, 5.5, 2.25, 0.05, 1.0, 0.0},
                    // A half-width of 0 leaves the next-to-last column and row
                    // readable, so windows moved inward there end before the
                    // position and the read fails as not a number.
                    pair_case{"no_border", 300, 260, 300, 260, 6, -0.6, -0.4, 0, -0.5, 0.0},
                    // A distorted placement: each pixel mapped through the
                    // second-order terms, four-wide or not.
                    pair_case{"curved", 300, 260, 300, 260, 7, 3.25, -1.5, 0.02, 0.001, 4e-5},
                    pair_case{"curved_smoothed", 300, 260, 290, 250, 8, -2.5, 4.75, -0.03, 1.0, -3e-5}),
    [](const testing::TestParamInfo<pair_case>& info) { return std::string(info.param.name); });

// Next to a saturated column the cubic overshoots the valid range both
// ways: such pixels are clamped to it (a blank there would punch a hole
// where the star is), and one line for the image says how many.
TEST_F(reorientation, an_overshooting_window_is_clamped_with_one_line_for_the_image) {
    // Every row of the window reads 1, 1, 1, 65535: half-way between its
    // second and third columns the cubic is -4094.875; a column of 1 between
    // two of 65535 overshoots above.
    image_record template_image = resampling_image(12, 10, 1);
    for (int y = 0; y < 10; ++y) template_image.at(5, y) = 65535;
    resampling_log_capture log;
    reorientation_workspace workspace = reorientated(template_image, resampling_image(1, 1, 1), placed(-3.5, -4.0, 0.0));
    EXPECT_EQ(workspace.output.pixels, std::vector<std::int32_t>{1});
    EXPECT_EQ(workspace.clamped_pixels, 1u);
    EXPECT_EQ(log.text(),
              "*** WARNING: reorientation: 1 pixels clamped to the valid range 1 to 65535 (the interpolation "
              "overshoots next to saturated or very bright stars)\n");

    // A saturated star: no output pixel on it or next to it is blank.
    image_record star_field = resampling_star_field(80, 60, 10, 3);
    resampling_add_star(star_field, 40.0, 30.0, 1.2, 400000);
    const image_record output = reorientated(star_field, resampling_image(80, 60, 1), placed(0.37, -0.61, 0.01)).output;
    for (int y = 24; y < 36; ++y) {
        for (int x = 34; x < 46; ++x) ASSERT_NE(output.at(x, y), BLANK_VALUE) << x << "," << y;
    }
}

TEST_F(reorientation, smooths_again_only_for_a_new_width_and_does_nothing_after_a_failure) {
    image_record template_image = resampling_star_field(40, 30, 5, 9);
    const image_record subject = resampling_image(40, 30, 1);
    reorientation_workspace workspace(template_image, subject);
    EXPECT_EQ(workspace.smoothing_width, BLANK_VALUE);

    // A run that has already failed leaves everything as it is.
    workspace.output.pixels.assign(40 * 30, 7);
    int status = 1;
    workspace.reorientate(template_image, placed(0, 0, 0, 0.5), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(workspace.output.pixels, std::vector<std::int32_t>(40 * 30, 7));
    EXPECT_EQ(workspace.smoothing_width, BLANK_VALUE);

    status = 0;
    workspace.reorientate(template_image, placed(0, 0, 0, 0.5), status);
    EXPECT_EQ(workspace.smoothing_width, 0.5);
    const std::int32_t smoothed = workspace.output.at(10, 10);
    EXPECT_EQ(smoothed, workspace.smoothed_template.at(10, 10));

    // The same width reuses the smoothed template: a change made to the
    // template since does not show.
    template_image.at(10, 10) += 3000;
    workspace.reorientate(template_image, placed(0, 0, 0, 0.5), status);
    EXPECT_EQ(workspace.output.at(10, 10), smoothed);

    // The output can be taken without a copy; the next reorientate refills it.
    const image_ptr taken = workspace.take_output();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->width, 40);
    EXPECT_EQ(taken->height, 30);
    EXPECT_EQ(taken->at(10, 10), smoothed);

    // A new width smooths again.
    workspace.reorientate(template_image, placed(0, 0, 0, 1.0), status);
    EXPECT_EQ(workspace.smoothing_width, 1.0);
    EXPECT_EQ(workspace.output.at(10, 10), smoothed_for(template_image, placed(0, 0, 0, 1.0)).at(10, 10));
    EXPECT_EQ(status, 0);
}

TEST_F(reorientation, a_kernel_of_its_centre_alone_reads_the_template_in_place) {
    // At the alignment run's width (and any other whose kernel keeps only
    // its centre) no smoothed template is made: the output follows the
    // template as it is at each call, and a smoothed template made before
    // for another width is not read.
    image_record template_image = resampling_star_field(40, 30, 5, 9);
    reorientation_workspace workspace(template_image, resampling_image(40, 30, 1));
    int status = 0;
    workspace.reorientate(template_image, placed(0, 0, 0, 0.001), status);
    EXPECT_EQ(workspace.smoothing_width, BLANK_VALUE);
    EXPECT_TRUE(workspace.smoothed_template.pixels.empty());
    EXPECT_EQ(workspace.output.at(10, 10), template_image.at(10, 10));

    workspace.reorientate(template_image, placed(0, 0, 0, 1.0), status);
    ASSERT_NE(workspace.output.at(10, 10), template_image.at(10, 10));
    template_image.at(10, 10) += 100;
    for (const double width : {0.001, 0.002, -0.001}) {
        workspace.reorientate(template_image, placed(0, 0, 0, width), status);
        EXPECT_EQ(workspace.output.at(10, 10), template_image.at(10, 10)) << "width " << width;
    }
    EXPECT_EQ(workspace.smoothing_width, 1.0);
    EXPECT_EQ(status, 0);
}

TEST_F(reorientation, a_workspace_made_from_the_subject_takes_its_pixel_buffer) {
    const image_record template_image = resampling_star_field(40, 30, 5, 9);
    image_record subject = resampling_image(36, 28, 1);
    const std::int32_t* buffer = subject.pixels.data();
    reorientation_workspace workspace(template_image, std::move(subject));
    EXPECT_TRUE(subject.pixels.empty());
    EXPECT_EQ(workspace.output.pixels.data(), buffer);
    EXPECT_EQ(workspace.output.pixels, std::vector<std::int32_t>(36 * 28, BLANK_VALUE));
    int status = 0;
    workspace.reorientate(template_image, placed(1, 2, 0.01), status);
    EXPECT_EQ(workspace.output.pixels,
              reorientated(template_image, resampling_image(36, 28, 1), placed(1, 2, 0.01)).output.pixels);
}

TEST_F(reorientation, workspaces_on_threads_match_the_runs_one_at_a_time) {
    // Pairs of different sizes, orientations and widths: a workspace shared
    // between the runs would mix their templates and outputs.
    constexpr int RUNS = 3;
    std::vector<image_record> templates;
    std::vector<model_parameters> parameters;
    for (int r = 0; r < RUNS; ++r) {
        templates.push_back(resampling_star_field(120 + 30 * r, 100 + 20 * r, 20, 30 + r));
        parameters.push_back(placed(3.5 * r - 2.0, 1.25 - r, 0.04 * r - 0.03, 0.5 * r + 0.001));
    }
    auto run = [&](int r) {
        return reorientated(templates[r], resampling_image(110 + 20 * r, 90 + 40 * r, 1), parameters[r]).output;
    };
    std::vector<image_record> alone;
    for (int r = 0; r < RUNS; ++r) alone.push_back(run(r));

    std::vector<image_record> outputs(RUNS);
    std::vector<std::thread> threads;
    for (int r = 0; r < RUNS; ++r) threads.emplace_back([&, r] { outputs[r] = run(r); });
    for (std::thread& thread : threads) thread.join();
    for (int r = 0; r < RUNS; ++r) {
        EXPECT_EQ(outputs[r].width, alone[r].width) << "run " << r;
        EXPECT_EQ(outputs[r].height, alone[r].height) << "run " << r;
        EXPECT_EQ(outputs[r].pixels, alone[r].pixels) << "run " << r;
        EXPECT_GT(count_values(outputs[r]), outputs[r].width * outputs[r].height / 3) << "run " << r;
    }
}

struct smoothing_case {
    const char* name;
    double width;
    int size;
    int border;  // half-width: trunc(3 w + 1), at most 50
};

void PrintTo(const smoothing_case& c, std::ostream* out) { *out << c.name; }

class template_smoothing : public reorientation, public testing::WithParamInterface<smoothing_case> {};

TEST_P(template_smoothing, uses_a_half_width_of_three_widths_plus_one) {
    const smoothing_case& c = GetParam();
    const image_record template_image = resampling_image(c.size, c.size, 1000);
    reorientation_workspace workspace(template_image, template_image);
    workspace.template_smooth(template_image, placed(0, 0, 0, c.width));
    EXPECT_EQ(workspace.smoothing_width, c.width);
    for (int y = 0; y < c.size; ++y) {
        for (int x = 0; x < c.size; ++x) {
            const bool border =
                x < c.border || y < c.border || x >= c.size - 1 - c.border || y >= c.size - 1 - c.border;
            const std::int32_t value = workspace.smoothed_template.at(x, y);
            if (border) {
                EXPECT_EQ(value, BLANK_VALUE) << x << ", " << y;
            } else {
                EXPECT_TRUE(value == 1000 || value == 999) << x << ", " << y << ": " << value;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(resampling, template_smoothing,
                         testing::Values(smoothing_case{"alignment_width", 0.001, 12, 1},
                                         smoothing_case{"half", 0.5, 12, 2}, smoothing_case{"one", 1.0, 14, 4},
                                         smoothing_case{"cut_to_50", 20.0, 110, 50},
                                         smoothing_case{"sigma_zero", -0.001, 8, 0}),
                         [](const testing::TestParamInfo<smoothing_case>& info) {
                             return std::string(info.param.name);
                         });

// A real frame as the importer would hold it: values outside 1 to 65535 blank.
bool read_real_frame(const std::string& path, image_record& image) {
    fitsfile* file = nullptr;
    int status = 0;
    if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) return false;
    long size[2] = {0, 0};
    int dimensions = 0;
    fits_get_img_dim(file, &dimensions, &status);
    fits_get_img_size(file, 2, size, &status);
    std::vector<double> values(static_cast<std::size_t>(size[0] * size[1]));
    long first[2] = {1, 1};
    fits_read_pix(file, TDOUBLE, first, static_cast<LONGLONG>(values.size()), nullptr, values.data(), nullptr,
                  &status);
    fits_close_file(file, &status);
    if (status != 0 || dimensions != 2) return false;
    image = resampling_image(static_cast<int>(size[0]), static_cast<int>(size[1]), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        image.pixels[i] = values[i] >= 1 && values[i] <= 65535 ? static_cast<std::int32_t>(values[i]) : BLANK_VALUE;
    }
    return true;
}

TEST_F(reorientation, a_real_frame_resamples_to_the_gsl_pixels) {
    std::string folder = (real_observations_folder() / "als-m27-zwo").string();
    image_record frame;
    if (!read_real_frame(folder + "/Light_1069.fits", frame)) {
        GTEST_SKIP() << "the real M27 frames are not here (" << folder << ")";
    }
    // About the drift of frame 1283 against frame 1069, with a small turn.
    const model_parameters parameters = placed(27.4, -14.4, 0.002);
    std::string direct_log, gsl_log;
    std::optional<reorientation_workspace> workspace;
    {
        resampling_log_capture log;
        workspace.emplace(reorientated(frame, frame, parameters));
        direct_log = log.text();
    }
    const image_record& output = workspace->output;
    std::vector<std::int32_t> reference;
    {
        resampling_log_capture log;
        reference = gsl_reorientation(smoothed_for(frame, parameters), frame.width, frame.height, parameters);
        gsl_log = log.text();
    }
    int differ = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) differ += output.pixels[i] != reference[i];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(direct_log, gsl_log);
    EXPECT_GT(count_values(output), frame.width * frame.height / 2);
}

}  // namespace
