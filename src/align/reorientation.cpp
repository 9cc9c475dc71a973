#include "align/reorientation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "align/gaussian_smooth.h"
#include "align/lsu_read_pixel.h"
#include "platform/large_buffer.h"
#include "platform/parallel_blocks.h"
#include "shell/config.h"

namespace {

// Output rows a block of the resampling covers.
constexpr std::size_t ROWS_PER_BLOCK = 16;

std::size_t pixel_count(const image_record& image) {
    return static_cast<std::size_t>(std::max(image.width, 0)) * static_cast<std::size_t>(std::max(image.height, 0));
}

// For every window position (x0, y0) that the reads use (x0 <= width - 5,
// y0 <= height - 5), element y0 * width + x0 is 1 unless the 4 x 4 window
// there is clear: it lies margin pixels or more inside the left and top edges
// and margin + 1 inside the right and bottom ones, and the image holds no
// BLANK_VALUE within margin pixels of it. With margin 0 that is a window free
// of blanks; with the half-width of a kernel that keeps only its centre, it is
// a window free of blanks in the smoothed image, which is the image with its
// border and every pixel within the half-width of a blank made blank. One
// look-up a pixel then replaces the window's comparisons: a pass along the
// rows, then one down the columns. Blocks of rows run side by side, each with
// the row marks of the rows its windows reach.
std::vector<std::uint8_t> blank_windows(const image_record& image, int margin) {
    const int width = image.width;
    const int height = image.height;
    const int span = LSU_MIN_SIZE - 1 + 2 * margin;  // columns (rows) a clear window needs blank-free
    // The window starts that can be clear: from margin to size - 5 - margin.
    const int last_x = width - LSU_MIN_SIZE - margin;
    const int last_y = height - LSU_MIN_SIZE - margin;
    std::vector<std::uint8_t> blank;
    assign_large(blank, pixel_count(image), std::uint8_t(1));
    if (last_x < margin || last_y < margin) return blank;
    // Sizes by value: see reorientate.
    parallel_for_blocks(static_cast<std::size_t>(last_y - margin + 1), ROWS_PER_BLOCK,
                        [&, width, margin, span, last_x](const work_block& rows) {
        const int first = margin + static_cast<int>(rows.begin);  // the block's first window row
        const int end = margin + static_cast<int>(rows.end);
        const int marked_first = first - margin;
        const int marked_end = end - margin + span - 1;
        std::vector<std::uint8_t> is_blank(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> row_marks(static_cast<std::size_t>(marked_end - marked_first) * width, 0);
        for (int y = marked_first; y < marked_end; ++y) {
            const std::int32_t* row = image.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) is_blank[x] = row[x] == BLANK_VALUE;
            std::uint8_t* marks = row_marks.data() + static_cast<std::ptrdiff_t>(y - marked_first) * width;
            for (int k = 0; k < span; ++k) {
                const std::uint8_t* from = is_blank.data() + k - margin;
                for (int x = margin; x <= last_x; ++x) marks[x] |= from[x];
            }
        }
        for (int y = first; y < end; ++y) {
            std::uint8_t* windows = blank.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = margin; x <= last_x; ++x) windows[x] = 0;
            for (int k = 0; k < span; ++k) {
                const std::uint8_t* marks = row_marks.data() + static_cast<std::ptrdiff_t>(y - margin + k - marked_first) * width;
                for (int x = margin; x <= last_x; ++x) windows[x] |= marks[x];
            }
        }
    });
    return blank;
}

// An output pixel that is to be read from the smoothed template.
struct pending_read {
    std::int32_t* out;
    const std::int32_t* window;  // top-left pixel of the 4 x 4 window
    double tx, ty;
    int x0, y0;
    bool outside;  // the position lies beyond the window's last column or row
};

// Two reads side by side: both lanes of GCC's vector extension go through
// exactly the operations of the scalar read, in half the instructions.
typedef double read_pair __attribute__((vector_size(16)));

read_pair interpolate_pair(const pending_read& p, const pending_read& q, std::ptrdiff_t stride) {
    const read_pair a = {double(p.x0), double(q.x0)};
    const read_pair x = {p.tx, q.tx};
    read_pair along_x[4];
    for (int row = 0; row < 4; ++row) {
        const std::int32_t* pp = p.window + row * stride;
        const std::int32_t* qq = q.window + row * stride;
        along_x[row] = lsu_cubic<read_pair>(a, read_pair{double(pp[0]), double(qq[0])},
                                            read_pair{double(pp[1]), double(qq[1])},
                                            read_pair{double(pp[2]), double(qq[2])},
                                            read_pair{double(pp[3]), double(qq[3])}, x);
    }
    const read_pair b = {double(p.y0), double(q.y0)};
    const read_pair y = {p.ty, q.ty};
    read_pair result = lsu_cubic<read_pair>(b, along_x[0], along_x[1], along_x[2], along_x[3], y);
    if (p.outside) result[0] = std::numeric_limits<double>::quiet_NaN();
    if (q.outside) result[1] = std::numeric_limits<double>::quiet_NaN();
    return result;
}

// A read whose result lies outside 1 to 65535: its pixel stays blank, and
// its warning is given after the run.
struct out_of_range_read {
    double tx, ty, value;
};

// The output pixel for a read's result: the value truncated toward zero, or
// blank, the read then kept in rejected when warnings are wanted (non-null).
void store_read(const pending_read& read, double value, std::vector<out_of_range_read>* rejected) {
    if (value >= 1.0 && value <= 65535.0) {
        *read.out = static_cast<std::int32_t>(value);
    } else if (rejected != nullptr) {
        rejected->push_back({read.tx, read.ty, value});
    }
}

void make_blank(image_record& image, const image_record& size_of) {
    image.width = std::max(size_of.width, 0);
    image.height = std::max(size_of.height, 0);
    assign_large(image.pixels, pixel_count(image), BLANK_VALUE);
}

// The half-width of the smoothing for a convolution width w: 3 w + 1,
// truncated toward zero. It is cut to the kernel's limit before it becomes an
// integer, so that a huge width cannot overflow it.
int smoothing_half_width(double width) {
    const double half_width = width * 3.0 + 1.0;
    return static_cast<int>(std::isnan(half_width) ? 0.0 : std::clamp(half_width, 0.0, double(GAUSSIAN_MAX_HALF_WIDTH)));
}

double smoothing_sigma(double width) { return width + 0.001; }

}  // namespace

reorientation_workspace::reorientation_workspace(const image_record& /*template_image*/, const image_record& subject,
                                                 bool warnings)
    : warnings(warnings) {
    make_blank(output, subject);
}

reorientation_workspace::reorientation_workspace(const image_record& /*template_image*/, image_record&& subject,
                                                 bool warnings)
    : warnings(warnings) {
    // The subject's pixel buffer becomes the output's: its pages are already
    // in memory, where a fresh buffer would cost as many page faults.
    output.pixels = std::move(subject.pixels);
    subject.pixels = std::vector<std::int32_t>();
    make_blank(output, subject);
}

void reorientation_workspace::template_smooth(const image_record& template_image,
                                              const model_parameters& parameters) {
    const double width = parameters.convolution_width;
    smoothing_width = width;
    gaussian_smooth(template_image, smoothed_template, smoothing_sigma(width), smoothing_half_width(width));
}

void reorientation_workspace::reorientate(const image_record& template_image, const model_parameters& parameters,
                                          int& status) {
    if (status != 0) return;
    // A kernel that keeps only its centre leaves every pixel it does not
    // blank as it was, so the template is read in place, with its windows
    // judged as the smoothed template's would be: no copy is made. Otherwise
    // the smoothed template is made, or reused when it was made for this
    // width; the cache is keyed on the width alone, and a template of another
    // size cannot be the one that was smoothed.
    const double convolution_width = parameters.convolution_width;
    const int half_width = smoothing_half_width(convolution_width);
    const bool in_place = gaussian_keeps_centre_only(smoothing_sigma(convolution_width), half_width);
    if (!in_place && (smoothing_width != convolution_width || smoothed_template.width != template_image.width ||
                      smoothed_template.height != template_image.height)) {
        template_smooth(template_image, parameters);
    }
    const image_record& smoothed = in_place ? template_image : smoothed_template;
    const int margin = in_place ? half_width : 0;

    output.pixels.resize(pixel_count(output));
    const int width = smoothed.width;
    const int height = smoothed.height;
    const bool readable =
        width >= LSU_MIN_SIZE && height >= LSU_MIN_SIZE && smoothed.pixels.size() >= pixel_count(smoothed);
    const std::int32_t* pixels = smoothed.pixels.data();
    const double cos_theta = std::cos(parameters.rotation);
    const double sin_theta = std::sin(parameters.rotation);
    const double mirror = parameters.mirrored ? -1.0 : 1.0;
    const double x_offset = parameters.x_offset;
    const double y_offset = parameters.y_offset;
    const double x_limit = width - 1.0;
    const double y_limit = height - 1.0;
    const std::vector<std::uint8_t> blank = readable ? blank_windows(smoothed, margin) : std::vector<std::uint8_t>();
    // Blocks of rows run side by side. Each output row goes in two passes:
    // the first maps every pixel and lists, in order, those whose window lies
    // inside the template and holds no blank; the second interpolates them
    // two at a time and then takes their results in order. The out-of-range
    // reads of a block are kept, and warned about after the run in block
    // order, so the warnings come in pixel order whatever the threads.
    const bool warn = warnings;
    const int output_width = std::max(output.width, 0);
    const std::size_t blocks = block_count(static_cast<std::size_t>(std::max(output.height, 0)), ROWS_PER_BLOCK);
    std::vector<std::vector<out_of_range_read>> rejected(warn ? blocks : 0);
    // The loop's sizes and the orientation are taken by value: by reference
    // the compiler reads them again inside the inner loop, after each store
    // (taking them by value here and in the smoothing saves about 5% of the
    // alignment's instructions on one thread).
    parallel_for_blocks(std::max(output.height, 0), ROWS_PER_BLOCK,
                        [&, width, height, readable, pixels, cos_theta, sin_theta, mirror, x_offset, y_offset, x_limit,
                         y_limit, output_width](const work_block& rows) {
        std::vector<out_of_range_read>* block_rejected = warn ? &rejected[rows.index] : nullptr;
        std::vector<pending_read> pending;
        pending.reserve(static_cast<std::size_t>(output_width) + 1);
        for (int y = static_cast<int>(rows.begin); y < static_cast<int>(rows.end); ++y) {
            std::int32_t* out = output.pixels.data() + static_cast<std::ptrdiff_t>(y) * output_width;
            pending.clear();
            for (int x = 0; x < output_width; ++x, ++out) {
                *out = BLANK_VALUE;
                const double xm = mirror * x;
                const double tx = xm * cos_theta + y * sin_theta - x_offset;
                const double ty = -xm * sin_theta + y * cos_theta - y_offset;
                if (!(readable && tx >= 0.0 && tx < x_limit && ty >= 0.0 && ty < y_limit)) continue;
                // The window of lsu_read_pixel_direct; for a position inside
                // the image floor(t - 1) is int(t) - 1.
                const int x0 = std::clamp(static_cast<int>(tx) - 1, 0, width - LSU_MIN_SIZE);
                const int y0 = std::clamp(static_cast<int>(ty) - 1, 0, height - LSU_MIN_SIZE);
                const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(y0) * width + x0;
                if (blank[start]) continue;
                // A window moved inward at the far edges may end before the
                // position: GSL refuses to evaluate there (not a number).
                const bool outside = tx > x0 + 3.0 || ty > y0 + 3.0;
                pending.push_back({out, pixels + start, tx, ty, x0, y0, outside});
            }
            std::size_t i = 0;
            for (; i + 1 < pending.size(); i += 2) {
                const read_pair values = interpolate_pair(pending[i], pending[i + 1], width);
                store_read(pending[i], values[0], block_rejected);
                store_read(pending[i + 1], values[1], block_rejected);
            }
            if (i < pending.size()) {
                const pending_read& read = pending[i];
                store_read(read, lsu_window_cubic(read.window, width, read.x0, read.y0, read.tx, read.ty),
                           block_rejected);
            }
        }
    });
    for (const std::vector<out_of_range_read>& block : rejected) {
        for (const out_of_range_read& read : block) {
            int read_status = 0;
            lsu_checked_result(read.tx, read.ty, read.value, read_status, true);
        }
    }
}

image_ptr reorientation_workspace::take_output() {
    auto image = std::make_unique<image_record>();
    image->width = output.width;
    image->height = output.height;
    image->pixels = std::move(output.pixels);
    output.pixels.clear();
    return image;
}
