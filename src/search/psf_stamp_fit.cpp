// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/psf_stamp_fit.h"

#include <algorithm>
#include <cmath>

#include <gsl/gsl_linalg.h>

#include "align/gsl_errors.h"
#include "platform/parallel_blocks.h"

namespace {

// One stamp's normal equations in the basis and a constant background.
struct stamp_sums {
    std::vector<double> matrix;  // (n + 1)^2
    std::vector<double> vector;  // n + 1
    double data_square = 0.0;    // sum of w * wide^2
    double light_square = 0.0;   // sum of w * (wide - sky)^2: the stamp's S/N squared
    int pixels = 0;
};

stamp_sums stamp_normal_equations(const image_record& wide, const image_record& sharp, const stamp_centre& centre,
                                  const kernel_basis& basis, int stamp_half, const stamp_noise& noise) {
    const int h = basis.half_width;
    const int side = 2 * stamp_half + 1;
    const int reach = stamp_half + h;
    const int n = static_cast<int>(basis.functions.size());
    const int m = n + 1;
    const std::size_t pixels = static_cast<std::size_t>(side) * side;
    // Column k of the design: basis function k convolved with the sharp image.
    std::vector<double> design(pixels * m, 1.0);
    std::vector<double> across(static_cast<std::size_t>(2 * reach + 1) * side);
    for (int k = 0; k < n; ++k) {
        const kernel_basis_function& function = basis.functions[k];
        for (int r = -reach; r <= reach; ++r) {
            for (int s = -stamp_half; s <= stamp_half; ++s) {
                double sum = 0.0;
                for (int i = -h; i <= h; ++i) {
                    sum += function.horizontal[i + h] * sharp.at(centre.x + s + i, centre.y + r);
                }
                across[static_cast<std::size_t>(r + reach) * side + (s + stamp_half)] = sum;
            }
        }
        for (int r = -stamp_half; r <= stamp_half; ++r) {
            for (int s = -stamp_half; s <= stamp_half; ++s) {
                double sum = 0.0;
                for (int j = -h; j <= h; ++j) {
                    sum += function.vertical[j + h] * across[static_cast<std::size_t>(r + j + reach) * side + (s + stamp_half)];
                }
                design[(static_cast<std::size_t>(r + stamp_half) * side + (s + stamp_half)) * m + k] = sum;
            }
        }
    }
    stamp_sums sums;
    sums.matrix.assign(static_cast<std::size_t>(m) * m, 0.0);
    sums.vector.assign(m, 0.0);
    sums.pixels = static_cast<int>(pixels);
    const double sharp_variance = noise.sharp_noise * noise.sharp_noise * noise.kernel_square_sum;
    for (int r = -stamp_half; r <= stamp_half; ++r) {
        for (int s = -stamp_half; s <= stamp_half; ++s) {
            const double value = wide.at(centre.x + s, centre.y + r);
            double variance = noise.wide_noise * noise.wide_noise + sharp_variance;
            if (noise.wide_gain > 0.0) variance += std::max(value - noise.wide_sky, 0.0) / noise.wide_gain;
            const double weight = 1.0 / variance;
            const double* row = design.data() + (static_cast<std::size_t>(r + stamp_half) * side + (s + stamp_half)) * m;
            for (int a = 0; a < m; ++a) {
                const double wa = weight * row[a];
                sums.vector[a] += wa * value;
                for (int b = a; b < m; ++b) sums.matrix[static_cast<std::size_t>(a) * m + b] += wa * row[b];
            }
            sums.data_square += weight * value * value;
            sums.light_square += weight * (value - noise.wide_sky) * (value - noise.wide_sky);
        }
    }
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b < a; ++b) sums.matrix[static_cast<std::size_t>(a) * m + b] = sums.matrix[static_cast<std::size_t>(b) * m + a];
    }
    return sums;
}

// The coefficients the stamp sees: each component's weighted by the stamp's position.
std::vector<double> local_coefficients(const std::vector<double>& all, const std::vector<double>& weights, int m) {
    std::vector<double> local(m, 0.0);
    for (std::size_t c = 0; c < weights.size(); ++c) {
        for (int k = 0; k < m; ++k) local[k] += weights[c] * all[c * m + k];
    }
    return local;
}

double stamp_chi2(const stamp_sums& sums, const std::vector<double>& a) {
    const int m = static_cast<int>(a.size());
    double chi2 = sums.data_square;
    for (int i = 0; i < m; ++i) {
        chi2 -= 2.0 * a[i] * sums.vector[i];
        double row = 0.0;
        for (int j = 0; j < m; ++j) row += sums.matrix[static_cast<std::size_t>(i) * m + j] * a[j];
        chi2 += a[i] * row;
    }
    return chi2;
}

// Solves the symmetric positive definite system by Cholesky after scaling it
// to a unit diagonal.
bool solve_normal(std::vector<double> matrix, std::vector<double> vector, std::vector<double>& solution) {
    const int n = static_cast<int>(vector.size());
    std::vector<double> scale(n);
    for (int i = 0; i < n; ++i) {
        const double d = matrix[static_cast<std::size_t>(i) * n + i];
        if (!(d > 0.0)) return false;
        scale[i] = 1.0 / std::sqrt(d);
    }
    gsl_errors_returned guard;
    gsl_matrix* a = gsl_matrix_alloc(n, n);
    gsl_vector* b = gsl_vector_alloc(n);
    gsl_vector* x = gsl_vector_alloc(n);
    for (int i = 0; i < n; ++i) {
        gsl_vector_set(b, i, vector[i] * scale[i]);
        for (int j = 0; j < n; ++j) gsl_matrix_set(a, i, j, matrix[static_cast<std::size_t>(i) * n + j] * scale[i] * scale[j]);
    }
    bool ok = gsl_linalg_cholesky_decomp1(a) == GSL_SUCCESS && gsl_linalg_cholesky_solve(a, b, x) == GSL_SUCCESS;
    if (!ok) {
        // Not positive definite to working precision (a direction the stamps
        // leave free): a slight ridge on the unit diagonal holds it at 0.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double value = matrix[static_cast<std::size_t>(i) * n + j] * scale[i] * scale[j];
                gsl_matrix_set(a, i, j, i == j ? value + 1e-9 : value);
            }
        }
        ok = gsl_linalg_cholesky_decomp1(a) == GSL_SUCCESS && gsl_linalg_cholesky_solve(a, b, x) == GSL_SUCCESS;
    }
    if (ok) {
        solution.resize(n);
        for (int i = 0; i < n; ++i) solution[i] = gsl_vector_get(x, i) * scale[i];
    }
    gsl_vector_free(x);
    gsl_vector_free(b);
    gsl_matrix_free(a);
    return ok;
}

// Solves the normal equations with the first unknown given by the others:
// a_0 = held - sum_k sums[k] a_k (sums[k] is 0 past the constraint's terms).
// The system is reduced to the free unknowns (a = T a' + held e_0, M' = T' M T,
// v' = T' (v - M held e_0)), solved, and expanded again.
bool solve_with_held_sum(const std::vector<double>& matrix, const std::vector<double>& vector,
                         const std::vector<double>& sums, double held, std::vector<double>& solution) {
    const int n = static_cast<int>(vector.size());
    const int f = n - 1;
    // Column j' of T for free unknown j = j' + 1: e_j - sums[j] e_0.
    auto t = [&](int row, int free) { return row == free + 1 ? 1.0 : (row == 0 ? -sums[free + 1] : 0.0); };
    std::vector<double> mt(static_cast<std::size_t>(n) * f, 0.0);  // M T
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < f; ++j) {
            mt[static_cast<std::size_t>(i) * f + j] =
                matrix[static_cast<std::size_t>(i) * n + j + 1] - sums[j + 1] * matrix[static_cast<std::size_t>(i) * n];
        }
    }
    std::vector<double> reduced(static_cast<std::size_t>(f) * f, 0.0), right(f, 0.0);
    for (int a = 0; a < f; ++a) {
        for (int i = 0; i < n; ++i) {
            const double tia = t(i, a);
            if (tia == 0.0) continue;
            right[a] += tia * (vector[i] - held * matrix[static_cast<std::size_t>(i) * n]);
            for (int b = 0; b < f; ++b) {
                reduced[static_cast<std::size_t>(a) * f + b] += tia * mt[static_cast<std::size_t>(i) * f + b];
            }
        }
    }
    std::vector<double> free;
    if (!solve_normal(reduced, right, free)) return false;
    solution.assign(n, 0.0);
    solution[0] = held;
    for (int j = 0; j < f; ++j) {
        solution[j + 1] = free[j];
        solution[0] -= sums[j + 1] * free[j];
    }
    return true;
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

}  // namespace

std::vector<double> spatial_weights(int spatial_order, double x, double y, int width, int height) {
    if (spatial_order <= 0) return {1.0};
    const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
    const double u = cx > 0.0 ? (x - cx) / cx : 0.0, v = cy > 0.0 ? (y - cy) / cy : 0.0;
    if (spatial_order == 1) return {1.0, u, v};
    return {1.0, u, v, u * u, u * v, v * v};
}

kernel_fit fit_kernel(const image_record& wide, const image_record& sharp, const std::vector<stamp_centre>& stamps,
                      const kernel_basis& basis, int stamp_half, const stamp_noise& noise,
                      const stamp_fit_options& options) {
    kernel_fit fit;
    const int m = static_cast<int>(basis.functions.size()) + 1;
    const int components = static_cast<int>(spatial_weights(options.spatial_order, 0, 0, 1, 1).size());
    const int unknowns = components * m;
    std::vector<stamp_sums> sums(stamps.size());
    parallel_for_blocks(stamps.size(), 1, [&](const work_block& block) {
        for (std::size_t s = block.begin; s < block.end; ++s) {
            sums[s] = stamp_normal_equations(wide, sharp, stamps[s], basis, stamp_half, noise);
        }
    });
    std::vector<std::vector<double>> weights(stamps.size());
    for (std::size_t s = 0; s < stamps.size(); ++s) {
        weights[s] = spatial_weights(options.spatial_order, stamps[s].x, stamps[s].y, wide.width, wide.height);
    }
    // Each unknown's share of the kernel's sum at the frame's centre: the
    // constant component's functions' own sums, nothing for the background
    // and the spatial terms.
    std::vector<double> function_sums(unknowns, 0.0);
    for (int k = 0; k + 1 < m; ++k) {
        const kernel_basis_function& function = basis.functions[k];
        double across = 0.0, down = 0.0;
        for (double value : function.horizontal) across += value;
        for (double value : function.vertical) down += value;
        function_sums[k] = across * down;
    }
    const bool held = options.held_sum > 0.0 && m > 1 && std::fabs(function_sums[0] - 1.0) < 1e-6;
    std::vector<bool> kept(stamps.size(), true);
    for (int round = 0; round <= options.clip_rounds; ++round) {
        int count = 0;
        std::vector<double> matrix(static_cast<std::size_t>(unknowns) * unknowns, 0.0), vector(unknowns, 0.0);
        for (std::size_t s = 0; s < stamps.size(); ++s) {
            if (!kept[s]) continue;
            ++count;
            for (int c = 0; c < components; ++c) {
                for (int k = 0; k < m; ++k) {
                    vector[c * m + k] += weights[s][c] * sums[s].vector[k];
                    for (int d = 0; d < components; ++d) {
                        const double wcd = weights[s][c] * weights[s][d];
                        for (int l = 0; l < m; ++l) {
                            matrix[static_cast<std::size_t>(c * m + k) * unknowns + d * m + l] +=
                                wcd * sums[s].matrix[static_cast<std::size_t>(k) * m + l];
                        }
                    }
                }
            }
        }
        if (count < options.min_stamps) return round == 0 ? kernel_fit{} : fit;  // clipped too far: the last fit stands
        std::vector<double> solution;
        const bool solved = held ? solve_with_held_sum(matrix, vector, function_sums, options.held_sum, solution)
                                 : solve_normal(matrix, vector, solution);
        if (!solved) return kernel_fit{};
        // Every stamp's residual per pixel under this fit, and the residual
        // beyond the noise relative to the stamp's own light.
        std::vector<double> chi2s(stamps.size(), 0.0), ratios(stamps.size(), 0.0), kept_ratios;
        std::vector<double> relative(stamps.size(), 0.0), kept_relative;
        double chi2 = 0.0;
        long pixels = 0;
        for (std::size_t s = 0; s < stamps.size(); ++s) {
            chi2s[s] = stamp_chi2(sums[s], local_coefficients(solution, weights[s], m));
            ratios[s] = chi2s[s] / sums[s].pixels;
            relative[s] = sums[s].light_square > 0.0
                              ? std::sqrt(std::max(chi2s[s] - sums[s].pixels, 0.0) / sums[s].light_square)
                              : 0.0;
            if (!kept[s]) continue;
            kept_ratios.push_back(ratios[s]);
            kept_relative.push_back(relative[s]);
            chi2 += chi2s[s];
            pixels += sums[s].pixels;
        }
        fit.fitted = true;
        fit.coefficients = solution;
        fit.stamps_used = count;
        fit.kept = kept;
        fit.stamp_chi2 = chi2s;
        fit.chi2_per_pixel = pixels > 0 ? chi2 / pixels : 0.0;
        if (round == options.clip_rounds) break;
        // A stamp drops out when its residual per pixel lies clip_sigma
        // robust deviations above the kept ones' median and, with a relative
        // clip, its residual relative to its light does as well: the model's
        // error grows with a star's light, so a bright star's chi^2 stands
        // above the faint ones' though it fits as well for its light, while
        // a variable star, a hit or a neighbour the stamp holds leaves more.
        // A stamp that a first fit, pulled by a strong outlier, fitted badly
        // comes back once the outlier is gone.
        auto threshold = [&](const std::vector<double>& values) {
            const double middle = median_of(values);
            std::vector<double> deviations;
            for (double value : values) deviations.push_back(std::fabs(value - middle));
            return middle + options.clip_sigma * std::max(1.4826 * median_of(deviations), 0.05 * middle);
        };
        const double ratio_limit = threshold(kept_ratios);
        const double relative_limit = options.relative_clip ? threshold(kept_relative) : 0.0;
        bool changed = false;
        for (std::size_t s = 0; s < stamps.size(); ++s) {
            const bool keep = ratios[s] <= ratio_limit || (options.relative_clip && relative[s] <= relative_limit);
            changed = changed || keep != kept[s];
            kept[s] = keep;
        }
        if (!changed) break;
    }
    return fit;
}
