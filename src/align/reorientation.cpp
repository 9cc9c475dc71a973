// The four-wide reads use vectors of 32 bytes only inside functions built
// for AVX2 (lsu_cubic is always inlined there), so GCC's note that passing
// them to or from other code would differ between instruction sets does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "align/reorientation.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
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

// destination[i] |= source[i] for i below count.
void or_into(std::uint8_t* __restrict destination, const std::uint8_t* __restrict source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) destination[i] |= source[i];
}

// marks[i] = flags[i] | ... | flags[i + span - 1] for i below count, where
// count + span - 1 <= size: runs of 1, 2, 4 ... flags are ORed in place in
// flags, then two runs that overlap cover the span.
void or_runs(std::uint8_t* flags, int size, int span, std::uint8_t* __restrict marks, std::size_t count) {
    int covered = 1;
    for (; covered * 2 <= span; covered *= 2) {
        for (int i = 0; i + covered < size; ++i) flags[i] |= flags[i + covered];
    }
    const std::uint8_t* later = flags + (span - covered);
    for (std::size_t i = 0; i < count; ++i) marks[i] = flags[i] | later[i];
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
        const std::size_t columns = static_cast<std::size_t>(last_x - margin + 1);
        // Row marks of the block's rows: element x - margin is 1 when the row
        // holds a blank in columns x - margin to x - margin + span - 1.
        std::vector<std::uint8_t> row_marks(static_cast<std::size_t>(marked_end - marked_first) * columns);
        std::vector<std::uint8_t> run(static_cast<std::size_t>(width));
        for (int y = marked_first; y < marked_end; ++y) {
            const std::int32_t* row = image.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) run[x] = row[x] == BLANK_VALUE;
            or_runs(run.data(), width, span, row_marks.data() + static_cast<std::size_t>(y - marked_first) * columns,
                    columns);
        }
        for (int y = first; y < end; ++y) {
            std::uint8_t* windows = blank.data() + static_cast<std::ptrdiff_t>(y) * width + margin;
            const std::uint8_t* marks = row_marks.data() + static_cast<std::size_t>(y - first) * columns;
            std::copy(marks, marks + columns, windows);
            for (int k = 1; k < span; ++k) or_into(windows, marks + k * columns, columns);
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

// Four reads side by side on processors with AVX2: the same operations
// again, lane by lane (no fused multiply-add, which would round differently).
// Such vectors never pass between those functions and the rest.
typedef double read_quad __attribute__((vector_size(32)));

// The column k of the four windows' row r, one window a lane: each window's
// row is loaded whole and the four rows are transposed.
__attribute__((target("avx2"), always_inline)) inline void window_columns(const pending_read* reads, std::ptrdiff_t offset,
                                                    read_quad columns[4]) {
    __m128 r0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reads[0].window + offset)));
    __m128 r1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reads[1].window + offset)));
    __m128 r2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reads[2].window + offset)));
    __m128 r3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reads[3].window + offset)));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    columns[0] = reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r0)));
    columns[1] = reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r1)));
    columns[2] = reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r2)));
    columns[3] = reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r3)));
}

// The results go out through an array: a vector returned to a caller built
// without AVX would cross vector ABIs.
__attribute__((target("avx2"))) void interpolate_quad(const pending_read* reads, std::ptrdiff_t stride,
                                                      double results[4]) {
    const read_quad a = {double(reads[0].x0), double(reads[1].x0), double(reads[2].x0), double(reads[3].x0)};
    const read_quad x = {reads[0].tx, reads[1].tx, reads[2].tx, reads[3].tx};
    read_quad along_x[4];
    for (int row = 0; row < 4; ++row) {
        read_quad v[4];
        window_columns(reads, row * stride, v);
        along_x[row] = lsu_cubic<read_quad>(a, v[0], v[1], v[2], v[3], x);
    }
    const read_quad b = {double(reads[0].y0), double(reads[1].y0), double(reads[2].y0), double(reads[3].y0)};
    const read_quad y = {reads[0].ty, reads[1].ty, reads[2].ty, reads[3].ty};
    read_quad result = lsu_cubic<read_quad>(b, along_x[0], along_x[1], along_x[2], along_x[3], y);
    for (int lane = 0; lane < 4; ++lane) {
        results[lane] = reads[lane].outside ? std::numeric_limits<double>::quiet_NaN() : result[lane];
    }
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
    const bool quads = __builtin_cpu_supports("avx2");
    const int output_width = std::max(output.width, 0);
    const std::size_t blocks = block_count(static_cast<std::size_t>(std::max(output.height, 0)), ROWS_PER_BLOCK);
    std::vector<std::vector<out_of_range_read>> rejected(warn ? blocks : 0);
    // The loop's sizes, pointers and the orientation are copied into the
    // block's own locals: read through the closure (or a reference), the
    // compiler loads them again inside the inner loop after each store, since
    // a store might change them.
    const std::uint8_t* const blank_marks = blank.data();
    std::int32_t* const output_pixels = output.pixels.data();
    parallel_for_blocks(std::max(output.height, 0), ROWS_PER_BLOCK, [&](const work_block& rows) {
        const int w = width, h = height, out_width = output_width;
        const bool can_read = readable, four_wide = quads;
        const double cos_t = cos_theta, sin_t = sin_theta, mirror_x = mirror, x_shift = x_offset,
                     y_shift = y_offset, x_end = x_limit, y_end = y_limit;
        const std::int32_t* const source = pixels;
        const std::uint8_t* const marks = blank_marks;
        std::vector<out_of_range_read>* block_rejected = warn ? &rejected[rows.index] : nullptr;
        std::vector<pending_read> pending(static_cast<std::size_t>(out_width) + 1);
        pending_read* const list = pending.data();
        for (int y = static_cast<int>(rows.begin); y < static_cast<int>(rows.end); ++y) {
            std::int32_t* out = output_pixels + static_cast<std::ptrdiff_t>(y) * out_width;
            std::size_t count = 0;
            for (int x = 0; x < out_width; ++x, ++out) {
                *out = BLANK_VALUE;
                const double xm = mirror_x * x;
                const double tx = xm * cos_t + y * sin_t - x_shift;
                const double ty = -xm * sin_t + y * cos_t - y_shift;
                if (!(can_read && tx >= 0.0 && tx < x_end && ty >= 0.0 && ty < y_end)) continue;
                // The window of lsu_read_pixel_direct; for a position inside
                // the image floor(t - 1) is int(t) - 1.
                const int x0 = std::clamp(static_cast<int>(tx) - 1, 0, w - LSU_MIN_SIZE);
                const int y0 = std::clamp(static_cast<int>(ty) - 1, 0, h - LSU_MIN_SIZE);
                const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(y0) * w + x0;
                if (marks[start]) continue;
                // A window moved inward at the far edges may end before the
                // position: GSL refuses to evaluate there (not a number).
                const bool outside = tx > x0 + 3.0 || ty > y0 + 3.0;
                list[count++] = {out, source + start, tx, ty, x0, y0, outside};
            }
            std::size_t i = 0;
            if (four_wide) {
                for (; i + 3 < count; i += 4) {
                    double values[4];
                    interpolate_quad(list + i, w, values);
                    for (int lane = 0; lane < 4; ++lane) store_read(list[i + lane], values[lane], block_rejected);
                }
            }
            for (; i + 1 < count; i += 2) {
                const read_pair values = interpolate_pair(list[i], list[i + 1], w);
                store_read(list[i], values[0], block_rejected);
                store_read(list[i + 1], values[1], block_rejected);
            }
            if (i < count) {
                const pending_read& read = list[i];
                store_read(read, lsu_window_cubic(read.window, w, read.x0, read.y0, read.tx, read.ty),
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
