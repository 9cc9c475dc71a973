// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "align/lanczos_resample.h"
#include "align/lsu_read_pixel.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/large_buffer.h"
#include "platform/parallel_blocks.h"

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

// Which 4 x 4 windows of an image can be read: a window at (x0, y0) is clear
// when it lies margin pixels or more inside the left and top edges and
// margin + 1 inside the right and bottom ones, and the image holds no
// BLANK_VALUE within margin pixels of it. With margin 0 that is a window free
// of blanks; with the half-width of a kernel that keeps only its centre, it
// is a window free of blanks in the smoothed image, which is the image with
// its border and every pixel within the half-width of a blank made blank.
// Only the window rows that reach a blank keep a mark for each column; in
// the others every window within the edges is clear, so an image with few
// blanks needs almost no marks.
struct clear_windows {
    int first_x = 0, last_x = -1, first_y = 0, last_y = -1;  // where clear windows can start
    // Per window row: -1, or where its marks start; the mark of the window at
    // x0 is then marks[marks_of_row[y0] + x0 - first_x], 1 when it is not clear.
    std::vector<std::ptrdiff_t> marks_of_row;
    std::vector<std::uint8_t> marks;
};

// The clear windows of image: which rows hold a blank, which window rows
// reach one, then for those a pass along the rows and one down the columns.
// Blocks of rows run side by side, each with the row marks of the rows its
// windows reach.
clear_windows find_clear_windows(const image_record& image, int margin) {
    const int width = image.width;
    const int height = image.height;
    const int span = LSU_MIN_SIZE - 1 + 2 * margin;  // columns (rows) a clear window needs blank-free
    clear_windows windows;
    windows.first_x = windows.first_y = margin;
    windows.last_x = width - LSU_MIN_SIZE - margin;
    windows.last_y = height - LSU_MIN_SIZE - margin;
    if (windows.last_x < margin || windows.last_y < margin) return windows;

    std::vector<std::uint8_t> row_holds_blank(static_cast<std::size_t>(height), 0);
    const std::int32_t* const pixels = image.pixels.data();
    parallel_for_blocks(static_cast<std::size_t>(height), ROWS_PER_BLOCK, [&, width](const work_block& rows) {
        for (std::size_t y = rows.begin; y < rows.end; ++y) {
            const std::int32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
            bool blank = false;
            for (int x = 0; x < width; ++x) blank |= row[x] == BLANK_VALUE;
            row_holds_blank[y] = blank;
        }
    });
    // Window row y0 reaches image rows y0 - margin to y0 - margin + span - 1.
    const std::size_t columns = static_cast<std::size_t>(windows.last_x - margin + 1);
    windows.marks_of_row.assign(static_cast<std::size_t>(height), -1);
    std::size_t marked_rows = 0;
    for (int y0 = margin; y0 <= windows.last_y; ++y0) {
        const auto reach = row_holds_blank.begin() + (y0 - margin);
        if (std::find(reach, reach + span, 1) == reach + span) continue;
        windows.marks_of_row[static_cast<std::size_t>(y0)] = static_cast<std::ptrdiff_t>(marked_rows * columns);
        ++marked_rows;
    }
    if (marked_rows == 0) return windows;
    windows.marks.assign(marked_rows * columns, 0);

    // Sizes by value: see reorientate.
    parallel_for_blocks(static_cast<std::size_t>(windows.last_y - margin + 1), ROWS_PER_BLOCK,
                        [&, width, margin, span, columns](const work_block& rows) {
        const int first = margin + static_cast<int>(rows.begin);  // the block's first window row
        const int end = margin + static_cast<int>(rows.end);
        const std::ptrdiff_t* const marks_of_row = windows.marks_of_row.data();
        if (std::all_of(marks_of_row + first, marks_of_row + end, [](std::ptrdiff_t at) { return at < 0; })) return;
        const int marked_first = first - margin;
        const int marked_end = end - margin + span - 1;
        // Row marks of the block's rows: element i is 1 when the row holds a
        // blank in columns i to i + span - 1.
        std::vector<std::uint8_t> row_marks(static_cast<std::size_t>(marked_end - marked_first) * columns);
        std::vector<std::uint8_t> run(static_cast<std::size_t>(width));
        for (int y = marked_first; y < marked_end; ++y) {
            const std::int32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) run[x] = row[x] == BLANK_VALUE;
            or_runs(run.data(), width, span, row_marks.data() + static_cast<std::size_t>(y - marked_first) * columns,
                    columns);
        }
        for (int y = first; y < end; ++y) {
            if (marks_of_row[y] < 0) continue;
            std::uint8_t* out = windows.marks.data() + marks_of_row[y];
            const std::uint8_t* marks = row_marks.data() + static_cast<std::size_t>(y - first) * columns;
            std::copy(marks, marks + columns, out);
            for (int k = 1; k < span; ++k) or_into(out, marks + k * columns, columns);
        }
    });
    return windows;
}

// What the reads of one resampling need, copied into each row's locals:
// through a reference the compiler would load them again after each store.
struct resampling_frame {
    const std::int32_t* source;  // the (smoothed) template's pixels
    // The source's clear windows (see clear_windows).
    int first_x, last_x, first_y, last_y;
    const std::ptrdiff_t* marks_of_row;
    const std::uint8_t* marks;
    std::int32_t* output;
    int width, height;  // the source's
    int output_width;
    bool readable;  // the source can be read at all
    // The transform's linear part applied to (mirror x, y), and its offsets.
    double xx, xy, yx, yy, mirror, x_offset, y_offset;
    double x_limit, y_limit;  // width - 1 and height - 1
    // A poly2 transform's second-order terms, added to the linear mapping.
    bool curved;
    quadratic_part quadratic;
};

// A read that gives no value (not a number): its pixel stays blank, and its
// warning is given after the run.
struct out_of_range_read {
    double tx, ty, value;
};

// What a block's reads came to besides plain values: how many were clamped
// into the valid range, and the reads with no value (kept for their warnings
// when keep_unreadable is set).
struct read_tally {
    std::size_t clamped = 0;
    bool keep_unreadable = false;
    std::vector<out_of_range_read> unreadable;
};

// The output pixel for a read's result: the value truncated toward zero.
// Beyond 1 to 65535 the cubic has overshot next to a saturated or very bright
// star, where the template has data: the value is clamped to the range, not
// blanked (a blank there would punch a hole where the star is). A read with
// no value stays blank.
inline void store_read(std::int32_t* out, double tx, double ty, double value, read_tally* tally) {
    if (value >= 1.0 && value <= 65535.0) {
        *out = static_cast<std::int32_t>(value);
    } else if (value > 65535.0) {
        *out = 65535;
        ++tally->clamped;
    } else if (value < 1.0) {
        *out = 1;
        ++tally->clamped;
    } else if (tally->keep_unreadable) {
        tally->unreadable.push_back({tx, ty, value});
    }
}

// An output pixel that is to be read from the source.
struct pending_read {
    std::int32_t* out;
    const std::int32_t* window;  // top-left pixel of the 4 x 4 window
    double tx, ty;
    int x0, y0;
    bool outside;  // the position lies beyond the window's last column or row
};

// Whether the window at (x0, y0) is clear: clear_windows::clear.
inline bool window_clear(const resampling_frame& f, int x0, int y0) {
    if (x0 < f.first_x || x0 > f.last_x || y0 < f.first_y || y0 > f.last_y) return false;
    const std::ptrdiff_t row = f.marks_of_row[y0];
    return row < 0 || f.marks[row + (x0 - f.first_x)] == 0;
}

// Maps output pixel (x, y) into the source: false when it lands outside the
// readable area or its window is not clear; otherwise read holds the window
// of lsu_read_pixel_direct.
inline bool map_pixel(const resampling_frame& f, int x, int y, std::int32_t* out, pending_read& read) {
    const double xm = f.mirror * x;
    double tx = f.xx * xm + f.xy * y - f.x_offset;
    double ty = f.yx * xm + f.yy * y - f.y_offset;
    if (f.curved) {
        const quadratic_part& q = f.quadratic;
        tx += q.x_xx * xm * xm + q.x_xy * xm * y + q.x_yy * double(y) * y;
        ty += q.y_xx * xm * xm + q.y_xy * xm * y + q.y_yy * double(y) * y;
    }
    if (!(f.readable && tx >= 0.0 && tx < f.x_limit && ty >= 0.0 && ty < f.y_limit)) return false;
    // For a position inside the image floor(t - 1) is int(t) - 1.
    const int x0 = std::clamp(static_cast<int>(tx) - 1, 0, f.width - LSU_MIN_SIZE);
    const int y0 = std::clamp(static_cast<int>(ty) - 1, 0, f.height - LSU_MIN_SIZE);
    if (!window_clear(f, x0, y0)) return false;
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(y0) * f.width + x0;
    // A window moved inward at the far edges may end before the position:
    // GSL refuses to evaluate there (not a number).
    read = {out, f.source + start, tx, ty, x0, y0, tx > x0 + 3.0 || ty > y0 + 3.0};
    return true;
}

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

// One output row in two passes: the first maps every pixel and lists, in
// order, those whose window is clear; the second interpolates them two at a
// time and takes their results in order. pending has room for the row.
void resample_row_in_pairs(const resampling_frame f, int y, pending_read* pending,
                           read_tally* rejected) {
    std::int32_t* out = f.output + static_cast<std::ptrdiff_t>(y) * f.output_width;
    std::size_t count = 0;
    for (int x = 0; x < f.output_width; ++x, ++out) {
        *out = BLANK_VALUE;
        count += map_pixel(f, x, y, out, pending[count]);
    }
    std::size_t i = 0;
    for (; i + 1 < count; i += 2) {
        const read_pair values = interpolate_pair(pending[i], pending[i + 1], f.width);
        store_read(pending[i].out, pending[i].tx, pending[i].ty, values[0], rejected);
        store_read(pending[i + 1].out, pending[i + 1].tx, pending[i + 1].ty, values[1], rejected);
    }
    if (i < count) {
        const pending_read& read = pending[i];
        store_read(read.out, read.tx, read.ty, lsu_window_cubic(read.window, f.width, read.x0, read.y0, read.tx, read.ty),
                   rejected);
    }
}

// Four neighbouring output pixels at a time on processors with AVX2, mapped
// and read in one pass: the lanes go through exactly the operations of the
// scalar mapping and read (no fused multiply-add, which would round
// differently). Lanes that are not read take a window at the source's first
// pixel, and their result is dropped. The results of a row's pixels are taken
// in order, so are its warnings. The 32-byte vectors stay inside this
// function.
typedef double read_quad __attribute__((vector_size(32)));

__attribute__((target("avx2"))) void resample_row_in_quads(const resampling_frame f, int y,
                                                           read_tally* rejected) {
    std::int32_t* const row = f.output + static_cast<std::ptrdiff_t>(y) * f.output_width;
    const __m256d xx = _mm256_set1_pd(f.xx), yx = _mm256_set1_pd(f.yx);
    const __m256d mirror = _mm256_set1_pd(f.mirror);
    const __m256d y_xy = _mm256_set1_pd(f.xy * y), y_yy = _mm256_set1_pd(f.yy * y);
    const __m256d x_offset = _mm256_set1_pd(f.x_offset), y_offset = _mm256_set1_pd(f.y_offset);
    const __m256d x_limit = _mm256_set1_pd(f.x_limit), y_limit = _mm256_set1_pd(f.y_limit);
    const __m256d zero = _mm256_setzero_pd(), three = _mm256_set1_pd(3.0);
    const __m256d lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m128i one = _mm_set1_epi32(1), low = _mm_setzero_si128();
    const __m128i x_high = _mm_set1_epi32(f.width - LSU_MIN_SIZE), y_high = _mm_set1_epi32(f.height - LSU_MIN_SIZE);
    int x = 0;
    for (; x + 3 < f.output_width; x += 4) {
        std::int32_t* const out = row + x;
        for (int lane = 0; lane < 4; ++lane) out[lane] = BLANK_VALUE;
        if (!f.readable) continue;
        const __m256d xm = _mm256_mul_pd(mirror, _mm256_add_pd(_mm256_set1_pd(double(x)), lanes));
        const __m256d tx = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(xx, xm), y_xy), x_offset);
        const __m256d ty = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(yx, xm), y_yy), y_offset);
        const __m256d inside = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(tx, zero, _CMP_GE_OQ), _mm256_cmp_pd(tx, x_limit, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(ty, zero, _CMP_GE_OQ), _mm256_cmp_pd(ty, y_limit, _CMP_LT_OQ)));
        int read_lanes = _mm256_movemask_pd(inside);
        if (read_lanes == 0) continue;
        const __m128i x0 =
            _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(tx), one), low), x_high);
        const __m128i y0 =
            _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(ty), one), low), y_high);
        alignas(16) std::int32_t columns[4], rows[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), x0);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), y0);
        const std::int32_t* windows[4];
        for (int lane = 0; lane < 4; ++lane) {
            const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(rows[lane]) * f.width + columns[lane];
            if ((read_lanes >> lane & 1) && !window_clear(f, columns[lane], rows[lane])) read_lanes &= ~(1 << lane);
            windows[lane] = (read_lanes >> lane & 1) ? f.source + start : f.source;
        }
        if (read_lanes == 0) continue;
        const __m256d a = _mm256_cvtepi32_pd(x0), b = _mm256_cvtepi32_pd(y0);
        const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(tx, _mm256_add_pd(a, three), _CMP_GT_OQ),
                                             _mm256_cmp_pd(ty, _mm256_add_pd(b, three), _CMP_GT_OQ));
        read_quad along_x[4];
        for (int r = 0; r < 4; ++r) {
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(r) * f.width;
            __m128 r0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windows[0] + offset)));
            __m128 r1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windows[1] + offset)));
            __m128 r2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windows[2] + offset)));
            __m128 r3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windows[3] + offset)));
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // now column k of the four windows' row r, a window a lane
            lsu_cubic_into<read_quad>(along_x[r], reinterpret_cast<read_quad>(a),
                                      reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r0))),
                                      reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r1))),
                                      reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r2))),
                                      reinterpret_cast<read_quad>(_mm256_cvtepi32_pd(_mm_castps_si128(r3))),
                                      reinterpret_cast<read_quad>(tx));
        }
        read_quad read;
        lsu_cubic_into<read_quad>(read, reinterpret_cast<read_quad>(b), along_x[0], along_x[1], along_x[2],
                                  along_x[3], reinterpret_cast<read_quad>(ty));
        const __m256d values =
            _mm256_blendv_pd(reinterpret_cast<__m256d>(read), _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                             outside);
        alignas(32) double results[4], xs[4], ys[4];
        _mm256_store_pd(results, values);
        _mm256_store_pd(xs, tx);
        _mm256_store_pd(ys, ty);
        for (int lane = 0; lane < 4; ++lane) {
            if (read_lanes >> lane & 1) store_read(out + lane, xs[lane], ys[lane], results[lane], rejected);
        }
    }
    for (; x < f.output_width; ++x) {
        std::int32_t* const out = row + x;
        *out = BLANK_VALUE;
        pending_read read;
        if (!map_pixel(f, x, y, out, read)) continue;
        store_read(out, read.tx, read.ty, lsu_window_cubic(read.window, f.width, read.x0, read.y0, read.tx, read.ty),
                   rejected);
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

// One line for the image, not one a pixel.
void warn_of_clamped(bool warn, std::size_t clamped) {
    if (warn && clamped > 0) {
        gui_log(format_message("*** WARNING: reorientation: %zu pixels clamped to the valid range 1 to 65535 (the "
                               "interpolation overshoots next to saturated or very bright stars)\n",
                               clamped));
    }
}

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
    if (resample_needs_footprint(parameters.placement)) {
        clamped_pixels = lanczos_resample(smoothed, margin, parameters.placement, output);
        warn_of_clamped(warnings, clamped_pixels);
        return;
    }
    const int width = smoothed.width;
    const int height = smoothed.height;
    const bool readable =
        width >= LSU_MIN_SIZE && height >= LSU_MIN_SIZE && smoothed.pixels.size() >= pixel_count(smoothed);
    const std::int32_t* pixels = smoothed.pixels.data();
    const transform_frame map = transform_frame_of(parameters.placement);
    const double mirror = map.mirrored ? -1.0 : 1.0;
    const double x_limit = width - 1.0;
    const double y_limit = height - 1.0;
    const clear_windows windows = readable ? find_clear_windows(smoothed, margin) : clear_windows();
    // Blocks of rows run side by side. The out-of-range reads of a block are
    // kept, and warned about after the run in block order, so the warnings
    // come in pixel order whatever the threads.
    const bool warn = warnings;
    // The four-wide mapping is the linear one; a curved transform's pixels
    // are mapped one by one and read two at a time.
    const bool in_quads = four_wide_reads && !map.curved && __builtin_cpu_supports("avx2");
    const int output_width = std::max(output.width, 0);
    const std::size_t blocks = block_count(static_cast<std::size_t>(std::max(output.height, 0)), ROWS_PER_BLOCK);
    std::vector<read_tally> rejected(blocks);
    for (read_tally& tally : rejected) tally.keep_unreadable = warn;
    const resampling_frame frame{pixels,         windows.first_x,      windows.last_x, windows.first_y,
                                 windows.last_y, windows.marks_of_row.data(), windows.marks.data(),
                                 output.pixels.data(), width, height, output_width, readable, map.forward.xx,
                                 map.forward.xy, map.forward.yx, map.forward.yy, mirror, map.x_offset,
                                 map.y_offset, x_limit, y_limit, map.curved, map.quadratic};
    parallel_for_blocks(std::max(output.height, 0), ROWS_PER_BLOCK, [&](const work_block& rows) {
        read_tally* block_rejected = &rejected[rows.index];
        std::vector<pending_read> pending(in_quads ? 0 : static_cast<std::size_t>(output_width));
        for (std::size_t y = rows.begin; y < rows.end; ++y) {
            if (in_quads) {
                resample_row_in_quads(frame, static_cast<int>(y), block_rejected);
            } else {
                resample_row_in_pairs(frame, static_cast<int>(y), pending.data(), block_rejected);
            }
        }
    });
    std::size_t clamped = 0;
    for (const read_tally& block : rejected) {
        clamped += block.clamped;
        for (const out_of_range_read& read : block.unreadable) {
            int read_status = 0;
            lsu_checked_result(read.tx, read.ty, read.value, read_status, true);
        }
    }
    clamped_pixels = clamped;
    warn_of_clamped(warn, clamped);
}

image_ptr reorientation_workspace::take_output() {
    auto image = std::make_unique<image_record>();
    image->width = output.width;
    image->height = output.height;
    image->pixels = std::move(output.pixels);
    output.pixels.clear();
    return image;
}
