// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/separable_convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Four or eight floats as one value: a 128-bit register (any SIMD unit),
// or one of 256 bits where the processor has them.
typedef float four_floats __attribute__((vector_size(16)));

// Unaligned loads and stores (taken by reference: a vector passed by value
// would change the calling convention between the builds below).
template <typename lanes>
void load_lanes(lanes& value, const float* from) {
    std::memcpy(&value, from, sizeof value);
}
template <typename lanes>
void store_lanes(float* to, const lanes& value) {
    std::memcpy(to, &value, sizeof value);
}

// target[x] += sum over the taps k of weights[k] * source[x + k * step] for
// x < count, four vectors of outputs at a time held in registers over all
// the taps (a pass of each tap over the whole row would load and store
// every output once per tap; four sums hide the adds' latency).
template <typename lanes>
inline void add_taps_in(float* __restrict target, const float* __restrict source, std::size_t step,
                        const float* weights, int taps, int count) {
    constexpr int width = static_cast<int>(sizeof(lanes) / sizeof(float)), block = 4 * width;
    int x = 0;
    for (; x + block <= count; x += block) {
        lanes a, b, c, d, from;
        load_lanes(a, target + x);
        load_lanes(b, target + x + width);
        load_lanes(c, target + x + 2 * width);
        load_lanes(d, target + x + 3 * width);
        for (int k = 0; k < taps; ++k) {
            const float weight = weights[k];
            const float* row = source + x + k * step;
            load_lanes(from, row);
            a += weight * from;
            load_lanes(from, row + width);
            b += weight * from;
            load_lanes(from, row + 2 * width);
            c += weight * from;
            load_lanes(from, row + 3 * width);
            d += weight * from;
        }
        store_lanes(target + x, a);
        store_lanes(target + x + width, b);
        store_lanes(target + x + 2 * width, c);
        store_lanes(target + x + 3 * width, d);
    }
    for (; x < count; ++x) {
        float sum = target[x];
        for (int k = 0; k < taps; ++k) sum += weights[k] * source[x + k * step];
        target[x] = sum;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// On x86-64 also built for processors with 256-bit vectors and fused
// multiply-adds, and taken where the processor has them.
typedef float eight_floats __attribute__((vector_size(32)));

__attribute__((target("arch=x86-64-v3"))) void add_taps_wide(float* __restrict target,
                                                              const float* __restrict source, std::size_t step,
                                                              const float* weights, int taps, int count) {
    add_taps_in<eight_floats>(target, source, step, weights, taps, count);
}

void add_taps(float* __restrict target, const float* __restrict source, std::size_t step, const float* weights,
              int taps, int count) {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) {
        add_taps_wide(target, source, step, weights, taps, count);
    } else {
        add_taps_in<four_floats>(target, source, step, weights, taps, count);
    }
}
#else
void add_taps(float* __restrict target, const float* __restrict source, std::size_t step, const float* weights,
              int taps, int count) {
    add_taps_in<four_floats>(target, source, step, weights, taps, count);
}
#endif

// Columns of a tile: its rows, intermediate rows and sums stay in a core's
// cache while every term passes over them.
constexpr int TILE_COLUMNS = 256;
// The powers of u and of v in each spatial weight, in the order of
// (1, u, v, u^2, u v, v^2).
constexpr int U_POWER[6] = {0, 1, 0, 2, 1, 0};
constexpr int V_POWER[6] = {0, 0, 1, 0, 1, 2};

// A kernel's terms as the band applies them: each a horizontal profile and
// its vertical profiles per component, or in the column form (no horizontal
// pass) one column of the kernel each, its source the rows shifted by that
// column.
struct band_terms {
    bool columns = false;
    std::vector<std::vector<float>> horizontal;
    std::vector<std::vector<std::vector<float>>> vertical;  // [term][component][j]
};

// The column form costs size^2 multiply-adds a pixel for each power of u;
// the separable one a horizontal pass of size over the band and its margin
// and a vertical pass per power of u for each term. The cheaper is taken.
band_terms terms_for_band(const shared_separable_kernel& kernel, int size, int powers, double margin_ratio) {
    band_terms terms;
    const std::size_t count = kernel.horizontal.size();
    const double separable_cost = static_cast<double>(count) * size * (margin_ratio + powers);
    const double column_cost = static_cast<double>(size) * size * powers;
    if (separable_cost <= column_cost) {
        terms.horizontal = kernel.horizontal;
        terms.vertical = kernel.vertical;
        return terms;
    }
    terms.columns = true;
    const std::size_t components = kernel.components();
    terms.vertical.assign(size, std::vector<std::vector<float>>(components, std::vector<float>(size, 0.0f)));
    for (std::size_t t = 0; t < count; ++t) {
        for (std::size_t c = 0; c < components; ++c) {
            for (int j = 0; j < size; ++j) {
                for (int i = 0; i < size; ++i) terms.vertical[i][c][j] += kernel.vertical[t][c][j] * kernel.horizontal[t][i];
            }
        }
    }
    return terms;
}

}  // namespace

void convolve_band_varying(const std::int32_t* pixels, int width, int height, const shared_separable_kernel& kernel,
                           int half, int y_begin, int y_end, float* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(out, out + static_cast<std::size_t>(y_end - y_begin) * w, 0.0f);
    const int first = std::max(y_begin, half);
    const int last = std::min(y_end, height - half);  // rows first..last-1 get values
    const std::size_t components = std::min<std::size_t>(kernel.components(), 6);
    if (first >= last || width <= 2 * half || components == 0) return;
    const int size = 2 * half + 1;
    const int out_rows = last - first, rows = out_rows + 2 * half;
    // The weights' polynomial grouped by the power of u: along a row v is
    // fixed, so each group is one vertical profile per term and row.
    const int powers = components >= 4 ? 3 : components >= 2 ? 2 : 1;
    const band_terms terms = terms_for_band(kernel, size, powers, static_cast<double>(rows) / out_rows);
    const std::size_t term_count = terms.vertical.size();
    const float centre_x = static_cast<float>(std::max(0.5 * (width - 1), 0.5));
    const float centre_y = static_cast<float>(std::max(0.5 * (height - 1), 0.5));

    const int source_stride = TILE_COLUMNS + 2 * half;
    std::vector<float> source(static_cast<std::size_t>(rows) * source_stride);
    std::vector<float> filtered(terms.columns ? 0 : static_cast<std::size_t>(rows) * TILE_COLUMNS);
    std::vector<float> sums(static_cast<std::size_t>(powers) * out_rows * TILE_COLUMNS);
    std::vector<float> profiles(static_cast<std::size_t>(powers) * size);
    for (int x0 = half; x0 < width - half; x0 += TILE_COLUMNS) {
        const int columns = std::min(TILE_COLUMNS, width - half - x0);
        const int stride = columns + 2 * half;
        for (int r = 0; r < rows; ++r) {
            const std::int32_t* row = pixels + static_cast<std::size_t>(first - half + r) * w + (x0 - half);
            float* target = source.data() + static_cast<std::size_t>(r) * stride;
            for (int x = 0; x < stride; ++x) target[x] = static_cast<float>(row[x]);
        }
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t t = 0; t < term_count; ++t) {
            const float* base = source.data() + (terms.columns ? t : 0);
            int base_stride = stride;
            if (!terms.columns) {
                // Along x: each offset's weight times the shifted row.
                for (int r = 0; r < rows; ++r) {
                    const float* row = source.data() + static_cast<std::size_t>(r) * stride;
                    float* target = filtered.data() + static_cast<std::size_t>(r) * columns;
                    std::fill(target, target + columns, 0.0f);
                    add_taps(target, row, 1, terms.horizontal[t].data(), size, columns);
                }
                base = filtered.data();
                base_stride = columns;
            }
            // Then along y, the components' profiles weighted by this row's v.
            for (int y = first; y < last; ++y) {
                const float v = (y - centre_y) / centre_y;
                std::fill(profiles.begin(), profiles.end(), 0.0f);
                for (std::size_t c = 0; c < components; ++c) {
                    const float weight = V_POWER[c] == 0 ? 1.0f : V_POWER[c] == 1 ? v : v * v;
                    float* profile = profiles.data() + static_cast<std::size_t>(U_POWER[c]) * size;
                    for (int j = 0; j < size; ++j) profile[j] += weight * terms.vertical[t][c][j];
                }
                const float* rows_from = base + static_cast<std::size_t>(y - first) * base_stride;
                for (int p = 0; p < powers; ++p) {
                    float* target = sums.data() + (static_cast<std::size_t>(p) * out_rows + (y - first)) * columns;
                    add_taps(target, rows_from, base_stride, profiles.data() + static_cast<std::size_t>(p) * size, size,
                             columns);
                }
            }
        }
        // The groups added with their powers of u at each column.
        for (int y = first; y < last; ++y) {
            float* target = out + static_cast<std::size_t>(y - y_begin) * w + x0;
            const float* constant = sums.data() + static_cast<std::size_t>(y - first) * columns;
            if (powers == 1) {
                std::copy(constant, constant + columns, target);
                continue;
            }
            const float* linear = constant + static_cast<std::size_t>(out_rows) * columns;
            const float* quadratic = powers > 2 ? linear + static_cast<std::size_t>(out_rows) * columns : nullptr;
            for (int x = 0; x < columns; ++x) {
                const float u = (x0 + x - centre_x) / centre_x;
                const float outer = quadratic != nullptr ? linear[x] + u * quadratic[x] : linear[x];
                target[x] = constant[x] + u * outer;
            }
        }
    }
}

void convolve_band_clipped(const float* rows, int first_row, int width, int height,
                           const std::vector<separable_term>& terms, int half, int y_begin, int y_end, float* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(out, out + static_cast<std::size_t>(y_end - y_begin) * w, 0.0f);
    const int top = std::max(0, y_begin - half);
    const int bottom = std::min(height, y_end + half);
    if (top >= bottom || terms.empty()) return;
    const int size = 2 * half + 1, source_rows = bottom - top;
    std::vector<float> source(static_cast<std::size_t>(source_rows) * (TILE_COLUMNS + 2 * half));
    std::vector<float> filtered(static_cast<std::size_t>(source_rows) * TILE_COLUMNS);
    for (int x0 = 0; x0 < width; x0 += TILE_COLUMNS) {
        const int columns = std::min(TILE_COLUMNS, width - x0);
        const int stride = columns + 2 * half;
        // The tile's rows with half columns either side, 0 past the frame
        // and for NaN, once for all the terms.
        for (int y = top; y < bottom; ++y) {
            const float* row = rows + static_cast<std::size_t>(y - first_row) * w;
            float* target = source.data() + static_cast<std::size_t>(y - top) * stride;
            for (int x = 0; x < stride; ++x) {
                const int column = x0 - half + x;
                const float value = column >= 0 && column < width ? row[column] : 0.0f;
                target[x] = std::isnan(value) ? 0.0f : value;
            }
        }
        for (const separable_term& term : terms) {
            for (int r = 0; r < source_rows; ++r) {
                const float* row = source.data() + static_cast<std::size_t>(r) * stride;
                float* target = filtered.data() + static_cast<std::size_t>(r) * columns;
                std::fill(target, target + columns, 0.0f);
                add_taps(target, row, 1, term.horizontal.data(), size, columns);
            }
            for (int y = y_begin; y < y_end; ++y) {
                float* target = out + static_cast<std::size_t>(y - y_begin) * w + x0;
                // The offsets j whose rows lie within the frame.
                const int low = std::max(-half, top - y), high = std::min(half, bottom - 1 - y);
                add_taps(target, filtered.data() + static_cast<std::size_t>(y + low - top) * columns, columns,
                         term.vertical.data() + (low + half), high - low + 1, columns);
            }
        }
    }
}
