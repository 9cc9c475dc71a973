// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/psf_kernel.h"

#include <algorithm>
#include <cmath>

#include <gsl/gsl_linalg.h>

#include "align/gsl_errors.h"

// Builds the functions a kernel fit solves for, turns fitted coefficients back into a square
// image, and splits such images by singular values into row and column profiles. Coefficients pair
// with functions by index, so add_pixel_core must run before the fit and the basis stay unchanged
// until kernel_image has used it. Images are stored row by row, and the splitting tolerance is an
// absolute norm that callers scale from kernel_norm. The half width must be at least 1, since the
// polynomials divide by it.
kernel_basis make_kernel_basis(const std::vector<double>& sigmas, const std::vector<int>& degrees, int half_width) {
    kernel_basis basis;
    basis.half_width = half_width;
    const int size = basis.size();
    for (std::size_t g = 0; g < sigmas.size() && g < degrees.size(); ++g) {
        std::vector<double> gaussian(size);
        double total = 0.0;
        for (int i = -half_width; i <= half_width; ++i) {
            gaussian[i + half_width] = std::exp(-0.5 * i * i / (sigmas[g] * sigmas[g]));
            total += gaussian[i + half_width];
        }
        // Dividing by the sampled total, not the analytic integral, keeps the unit sum exact to
        // rounding even when half_width cuts the tails.
        for (double& value : gaussian) value /= total;
        auto profile = [&](int degree) {
            std::vector<double> values(size);
            for (int i = -half_width; i <= half_width; ++i) {
                values[i + half_width] = gaussian[i + half_width] * std::pow(double(i) / half_width, degree);
            }
            return values;
        };
        // p = q = 0 comes first, so each width opens with its plain Gaussian. Degree 4 gives 15
        // functions and degree 2 gives 6.
        for (int p = 0; p <= degrees[g]; ++p) {
            for (int q = 0; p + q <= degrees[g]; ++q) {
                basis.functions.push_back({sigmas[g], p, q, profile(p), profile(q)});
            }
        }
    }
    return basis;
}

// For widths of degrees 4, 2, 2 (27 functions) and core_half 2, the first Gaussian and the 12
// functions of the other widths stay and 24 pixels join: 37.
void add_pixel_core(kernel_basis& basis, int core_half) {
    const int h = basis.half_width;
    core_half = std::min(core_half, h);
    if (core_half <= 0 || basis.functions.empty()) return;
    const double first_sigma = basis.functions.front().sigma;
    std::vector<kernel_basis_function> kept{basis.functions.front()};
    for (std::size_t k = 1; k < basis.functions.size(); ++k) {
        // Exact comparison works because each function holds an unchanged copy of its width.
        if (basis.functions[k].sigma != first_sigma) kept.push_back(basis.functions[k]);
    }
    const int size = basis.size();
    for (int j = -core_half; j <= core_half; ++j) {
        for (int i = -core_half; i <= core_half; ++i) {
            // The kept Gaussian already weighs the centre; where it lies almost wholly inside the
            // core, a centre function would nearly repeat a combination of the others.
            if (i == 0 && j == 0) continue;
            kernel_basis_function pixel;
            pixel.horizontal.assign(size, 0.0);
            pixel.vertical.assign(size, 0.0);
            pixel.horizontal[i + h] = 1.0;
            pixel.vertical[j + h] = 1.0;
            kept.push_back(std::move(pixel));
        }
    }
    basis.functions = std::move(kept);
}

std::vector<double> kernel_image(const kernel_basis& basis, const std::vector<double>& coefficients) {
    const int size = basis.size();
    std::vector<double> image(static_cast<std::size_t>(size) * size, 0.0);
    // Stops at the shorter list: functions without a coefficient count as zero, and surplus
    // coefficients are ignored.
    for (std::size_t k = 0; k < basis.functions.size() && k < coefficients.size(); ++k) {
        const kernel_basis_function& function = basis.functions[k];
        for (int j = 0; j < size; ++j) {
            const double row = coefficients[k] * function.vertical[j];
            for (int i = 0; i < size; ++i) image[static_cast<std::size_t>(j) * size + i] += row * function.horizontal[i];
        }
    }
    return image;
}

std::vector<separable_term> separable_terms(const std::vector<double>& image, int size, double allowed) {
    const shared_separable_kernel shared = shared_separable_terms({image}, size, allowed);
    std::vector<separable_term> terms;
    for (std::size_t t = 0; t < shared.horizontal.size(); ++t) {
        // With one image there is one component, whose vertical profile already carries the
        // singular value.
        terms.push_back({shared.horizontal[t], shared.vertical[t][0]});
    }
    return terms;
}

shared_separable_kernel shared_separable_terms(const std::vector<std::vector<double>>& images, int size,
                                               double allowed) {
    shared_separable_kernel kernel;
    const int components = static_cast<int>(images.size());
    if (components == 0 || size <= 0) return kernel;
    // At least as many rows as columns, which GSL's decomposition requires.
    const int rows = components * size;
    gsl_errors_returned guard;
    gsl_matrix* u = gsl_matrix_alloc(rows, size);
    gsl_matrix* v = gsl_matrix_alloc(size, size);
    gsl_vector* s = gsl_vector_alloc(size);
    gsl_vector* work = gsl_vector_alloc(size);
    for (int c = 0; c < components; ++c) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                gsl_matrix_set(u, c * size + j, i, images[c][static_cast<std::size_t>(j) * size + i]);
            }
        }
    }
    // On success u holds the left vectors, v the right ones untransposed, and s the values in
    // descending order. On failure the kernel stays empty, as for all-zero images.
    if (gsl_linalg_SV_decomp(u, v, s, work) == GSL_SUCCESS) {
        // What the terms from t on hold, summed from the smallest up: a
        // difference of totals would lose the smallest to rounding.
        std::vector<double> beyond(size + 1, 0.0);
        for (int t = size - 1; t >= 0; --t) beyond[t] = beyond[t + 1] + gsl_vector_get(s, t) * gsl_vector_get(s, t);
        // Values 3, 1, 0.1 with allowed 0.5 give tails 10.01, 1.01, 0.01 against 0.25: two terms
        // are kept and a norm of 0.1 is left out.
        for (int t = 0; t < size && beyond[t] > allowed * allowed; ++t) {
            const double value = gsl_vector_get(s, t);
            std::vector<float> horizontal(size);
            for (int i = 0; i < size; ++i) horizontal[i] = static_cast<float>(gsl_matrix_get(v, i, t));
            std::vector<std::vector<float>> vertical(components, std::vector<float>(size));
            for (int c = 0; c < components; ++c) {
                for (int j = 0; j < size; ++j) {
                    // The singular value goes wholly into the vertical profiles, so the shared
                    // horizontal ones keep unit length.
                    vertical[c][j] = static_cast<float>(value * gsl_matrix_get(u, c * size + j, t));
                }
            }
            kernel.horizontal.push_back(std::move(horizontal));
            kernel.vertical.push_back(std::move(vertical));
        }
    }
    gsl_vector_free(work);
    gsl_vector_free(s);
    gsl_matrix_free(v);
    gsl_matrix_free(u);
    return kernel;
}

kernel_measures measure_kernel(const std::vector<double>& image, int size) {
    kernel_measures measures;
    double sx = 0.0, sy = 0.0;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const double value = image[static_cast<std::size_t>(j) * size + i];
            measures.sum += value;
            measures.sum_of_squares += value * value;
            sx += value * i;
            sy += value * j;
        }
    }
    // Written negated so that a NaN sum also returns here, with sigma still 0 but both sums filled
    // in.
    if (!(measures.sum > 0.0)) return measures;
    const double cx = sx / measures.sum, cy = sy / measures.sum;
    double second = 0.0;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            second += image[static_cast<std::size_t>(j) * size + i] * ((i - cx) * (i - cx) + (j - cy) * (j - cy));
        }
    }
    // Halved because the moment adds both axes: four unit pixels one step from the centre give 4,
    // variance 0.5 and sigma 0.707. Negative lobes can push it below zero, which becomes width 0.
    const double variance = 0.5 * second / measures.sum;
    measures.sigma = variance > 0.0 ? std::sqrt(variance) : 0.0;
    return measures;
}

double kernel_norm(const std::vector<double>& image) {
    double sum = 0.0;
    for (double value : image) sum += value * value;
    return std::sqrt(sum);
}
