#include "align/reorientation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "align/gaussian_smooth.h"
#include "align/lsu_read_pixel.h"

namespace {

std::unique_ptr<reorientation_workspace> workspace;

std::size_t pixel_count(const image_record& image) {
    return static_cast<std::size_t>(std::max(image.width, 0)) * static_cast<std::size_t>(std::max(image.height, 0));
}

void make_blank(image_record& image, const image_record& size_of) {
    image.width = std::max(size_of.width, 0);
    image.height = std::max(size_of.height, 0);
    image.pixels.assign(pixel_count(image), BLANK_VALUE);
}

}  // namespace

void reorientation_workspace_create(const image_record& template_image, const image_record& subject) {
    workspace = std::make_unique<reorientation_workspace>();
    make_blank(workspace->output, subject);
    make_blank(workspace->smoothed_template, template_image);
    workspace->smoothing_width = BLANK_VALUE;
}

void reorientation_workspace_free() { workspace.reset(); }

reorientation_workspace* reorientation_workspace_current() { return workspace.get(); }

void template_smooth(const image_record& template_image, const model_parameters& parameters) {
    if (!workspace) return;
    const double width = parameters.convolution_width;
    workspace->smoothing_width = width;
    // The half-width is cut to the kernel's limit before it becomes an
    // integer, so that a huge width cannot overflow it.
    double half_width = width * 3.0 + 1.0;
    half_width = std::isnan(half_width) ? 0.0 : std::clamp(half_width, 0.0, double(GAUSSIAN_MAX_HALF_WIDTH));
    gaussian_smooth(template_image, workspace->smoothed_template, width + 0.001, static_cast<int>(half_width));
}

void reorientate(const image_record& template_image, const model_parameters& parameters, int& status) {
    if (status != 0 || !workspace) return;
    const image_record& smoothed = workspace->smoothed_template;
    // The cache is keyed on the width alone; a template of another size
    // cannot be the one that was smoothed.
    if (workspace->smoothing_width != parameters.convolution_width || smoothed.width != template_image.width ||
        smoothed.height != template_image.height) {
        template_smooth(template_image, parameters);
    }

    image_record& output = workspace->output;
    output.pixels.resize(pixel_count(output));
    const double cos_theta = std::cos(parameters.rotation);
    const double sin_theta = std::sin(parameters.rotation);
    const double x_offset = parameters.x_offset;
    const double y_offset = parameters.y_offset;
    const double x_limit = smoothed.width - 1.0;
    const double y_limit = smoothed.height - 1.0;
    std::int32_t* out = output.pixels.data();
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            const double tx = x * cos_theta + y * sin_theta - x_offset;
            const double ty = -x * sin_theta + y * cos_theta - y_offset;
            std::int32_t value = BLANK_VALUE;
            if (tx >= 0.0 && tx < x_limit && ty >= 0.0 && ty < y_limit) {
                // A read that fails (out of range, reported by its warning)
                // leaves the pixel blank.
                int read_status = 0;
                const double read = lsu_read_pixel_direct(smoothed, tx, ty, read_status);
                if (read_status == 0) value = static_cast<std::int32_t>(read);
            }
            *out++ = value;
        }
    }
}

image_ptr reorientation_take_output() {
    if (!workspace) return nullptr;
    auto image = std::make_unique<image_record>();
    image->width = workspace->output.width;
    image->height = workspace->output.height;
    image->pixels = std::move(workspace->output.pixels);
    workspace->output.pixels.clear();
    return image;
}
