// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/orientation_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <gsl/gsl_errno.h>

#include "align/gsl_errors.h"
#include "core/config.h"
#include "core/log.h"

namespace {

// GSL returns raw pointers that must go back to its own free functions. With these deleters in
// unique_ptr, each return from orientation_simplex releases whatever had been allocated, including
// when only some of the allocations succeeded.
struct vector_release {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct minimizer_release {
    void operator()(gsl_multimin_fminimizer* m) const { gsl_multimin_fminimizer_free(m); }
};
using vector_ptr = std::unique_ptr<gsl_vector, vector_release>;
using minimizer_ptr = std::unique_ptr<gsl_multimin_fminimizer, minimizer_release>;

}  // namespace

void alignment_fit(const triplet_match_list& matches, int& status) {
    // A negative count is treated like zero. On success status is left as it was, so an error set
    // earlier by the caller survives.
    if (matches.count < 1) {
        gui_error("alignment_fit: No match between two star fields could be found. No triplet matches.\n");
        status = 1;
    }
}

star_pair_table star_pair_table_make(const triplet_match_list& matches, const triplet_catalogue& template_catalogue,
                                     const triplet_catalogue& subject_catalogue, const source_list& template_sources,
                                     const source_list& subject_sources) {
    star_pair_table table;
    // The clamp comes before the cast matters: a negative count turned into size_t would ask for a
    // huge reservation. Two matches give 6 rows.
    const std::size_t rows = 3 * static_cast<std::size_t>(std::max(matches.count, 0));
    table.template_x.reserve(rows);
    table.template_y.reserve(rows);
    table.subject_x.reserve(rows);
    table.subject_y.reserve(rows);
    // This column gets its full length at once, while the position columns grow by push_back.
    // rows() reads its size from here, so the loop below must add exactly three rows a match, or
    // the fit would index past the end of the positions.
    table.rejected.assign(rows, 0);

    auto add_row = [&](std::int32_t template_star, std::int32_t subject_star) {
        table.template_x.push_back(template_sources.position_x(template_star));
        table.template_y.push_back(template_sources.position_y(template_star));
        table.subject_x.push_back(subject_sources.position_x(subject_star));
        table.subject_y.push_back(subject_sources.position_y(subject_star));
    };
    for (int m = 0; m < matches.count; ++m) {
        // A match has one bin number that serves both catalogues. The indices t and s are places
        // within that bin; the star numbers for the source lists come from its apex, second and
        // third columns.
        const triplet_bin& template_bin = template_catalogue.bins[matches.bin[m]];
        const triplet_bin& subject_bin = subject_catalogue.bins[matches.bin[m]];
        const std::int32_t t = matches.template_index[m];
        const std::int32_t s = matches.subject_index[m];
        // Corners are paired by role. Mixing roles between the two sides would pair different
        // stars and give residuals that no rotation and offset can remove.
        add_row(template_bin.apex[t], subject_bin.apex[s]);
        add_row(template_bin.second[t], subject_bin.second[s]);
        add_row(template_bin.third[t], subject_bin.third[s]);
    }
    return table;
}

namespace {

// The squared distance between a row's template star and where the
// transform puts its subject star.
double squared_residual(const star_pair_table& table, int row, const transform_frame& map) {
    const pixel_point at = map.to_template({table.subject_x[row], table.subject_y[row]});
    const double dx = table.template_x[row] - at.x;
    const double dy = table.template_y[row] - at.y;
    return dx * dx + dy * dy;
}

}  // namespace

double orientation_misfit(const gsl_vector* scaled, void* params) {
    // The table is only read here. Rejection marks change between fits, not during one, so the
    // simplex compares values of one and the same function.
    const star_pair_table& table = *static_cast<const star_pair_table*>(params);
    // Undoes the scaling of the simplex: the scaled point (1.5, -2, 0.5) stands for offsets of 30
    // and -40 pixels and a rotation of 0.05 radian.
    const double x_offset = gsl_vector_get(scaled, 0) * FIT_OFFSET_SCALE;
    const double y_offset = gsl_vector_get(scaled, 1) * FIT_OFFSET_SCALE;
    const double rotation = gsl_vector_get(scaled, 2) * FIT_ROTATION_SCALE;
    // The fields not given keep their defaults, so the fit is of a rigid, unmirrored transform
    // with scale 1. The sine and cosine are taken once per evaluation, not once per row.
    const transform_frame map = transform_frame_of(pixel_transform{x_offset, y_offset, rotation});

    // The simplex calls this a thousand times and more per fit. The loop
    // has no branch: a rejected row adds +0.0, which leaves the sum (never
    // below +0.0) exactly as skipping the row would.
    const int rows = table.rows();
    const double* template_x = table.template_x.data();
    const double* template_y = table.template_y.data();
    const double* subject_x = table.subject_x.data();
    const double* subject_y = table.subject_y.data();
    const std::int32_t* rejected = table.rejected.data();
    double sum = 0.0;
    for (int row = 0; row < rows; ++row) {
        const pixel_point at = map.to_template({subject_x[row], subject_y[row]});
        const double dx = template_x[row] - at.x;
        const double dy = template_y[row] - at.y;
        const double residual = dx * dx + dy * dy;
        // Choosing 0.0 instead of multiplying by a weight of 0 keeps a rejected row out even if
        // its residual is infinite or not a number, as 0 times either is not a number.
        sum += rejected[row] ? 0.0 : residual;
    }
    if (table.log_misfits) {
        const int used = static_cast<int>(std::count(table.rejected.begin(), table.rejected.end(), 0));
        gui_log(format_message("%3d %5d %5d %7f\n", used, truncate_to_int(x_offset),
                               truncate_to_int(y_offset), rotation));
    }
    return sum;
}

int orientation_reject_outlier(star_pair_table& table, double x_offset, double y_offset, double rotation) {
    const transform_frame map = transform_frame_of(pixel_transform{x_offset, y_offset, rotation});

    double sum = 0.0;
    int used = 0;
    double largest = -1.0;  // below any distance
    int worst = -1;
    for (int row = 0; row < table.rows(); ++row) {
        if (table.rejected[row]) continue;
        // The test below compares plain distances with their mean, so the root is needed here,
        // although the objective sums squares.
        const double d = std::sqrt(squared_residual(table, row, map));
        sum += d;
        ++used;
        // On a tie the earlier row stays the worst, so the choice depends only on row order.
        if (d > largest) {
            largest = d;
            worst = row;
        }
    }
    // Nine rows at 1 pixel and one at 10 have a mean of 1.9; three times that is 5.7, below 10, so
    // the last is dropped. With three rows the threshold equals the sum, which no single distance
    // exceeds. The negated comparison also returns -1 when the sum is not a number, so worst is a
    // valid row below.
    if (used == 0 || !(3.0 * sum / used < largest)) return -1;
    table.rejected[worst] = 1;
    return worst;
}

std::array<double, 3> orientation_simplex(gsl_multimin_function& objective, const std::array<double, 3>& start,
                                          int& iterations) {
    // Declared first so that it already covers the allocations below, and is destroyed last, after
    // the GSL objects are freed.
    gsl_errors_returned guard;
    vector_ptr start_point(gsl_vector_alloc(3));
    vector_ptr step_sizes(gsl_vector_alloc(3));
    minimizer_ptr minimizer(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex, 3));
    if (!start_point || !step_sizes || !minimizer) return start;
    for (std::size_t i = 0; i < 3; ++i) {
        gsl_vector_set(start_point.get(), i, start[i]);
        // The starting simplex has four corners: the start point and one point a unit step away
        // along each of the three axes.
        gsl_vector_set(step_sizes.get(), i, 1.0);
    }
    // Setting up evaluates the start and its neighbours; a failure (a value
    // that is not a finite number) leaves the start point as the result.
    if (gsl_multimin_fminimizer_set(minimizer.get(), &objective, start_point.get(), step_sizes.get()) != GSL_SUCCESS)
        return start;

    do {
        // Counted before the step, so a failing iteration counts too. A refit that enters with the
        // budget already spent still makes one iteration and then stops.
        ++iterations;
        if (gsl_multimin_fminimizer_iterate(minimizer.get()) != GSL_SUCCESS) break;
        const double size = gsl_multimin_fminimizer_size(minimizer.get());
        if (gsl_multimin_test_size(size, FIT_SIZE_TOLERANCE) == GSL_SUCCESS) break;
    } while (iterations < FIT_MAX_ITERATIONS);

    // This vector belongs to the minimizer. Its values are copied into the returned array before
    // the minimizer is freed on leaving.
    const gsl_vector* best = gsl_multimin_fminimizer_x(minimizer.get());
    return {gsl_vector_get(best, 0), gsl_vector_get(best, 1), gsl_vector_get(best, 2)};
}

orientation orientation_fit(star_pair_table& table) {
    orientation result;
    if (table.rows() == 0) return result;

    // The objective points to the caller's table, so a row marked after one fit is left out of the
    // next without building the objective again.
    gsl_multimin_function objective{&orientation_misfit, 3, &table};
    int iterations = 0;  // shared by the first fit and every refit
    // Every pass but the last marks one more row and nothing here clears a mark, so the loop ends
    // after at most as many passes as there are rows.
    do {
        // A refit starts from the previous result, but with a fresh simplex of full step size. The
        // division mirrors the scaling in orientation_misfit: a rotation of 0.05 starts at 0.5.
        const std::array<double, 3> start{result.x_offset / FIT_OFFSET_SCALE, result.y_offset / FIT_OFFSET_SCALE,
                                          result.rotation / FIT_ROTATION_SCALE};
        const std::array<double, 3> best = orientation_simplex(objective, start, iterations);
        result.x_offset = best[0] * FIT_OFFSET_SCALE;
        result.y_offset = best[1] * FIT_OFFSET_SCALE;
        result.rotation = best[2] * FIT_ROTATION_SCALE;
    } while (orientation_reject_outlier(table, result.x_offset, result.y_offset, result.rotation) >= 0);
    return result;
}

orientation orientation_fit(const triplet_match_list& matches, const triplet_catalogue& template_catalogue,
                            const triplet_catalogue& subject_catalogue, const source_list& template_sources,
                            const source_list& subject_sources, bool verbose) {
    star_pair_table table =
        star_pair_table_make(matches, template_catalogue, subject_catalogue, template_sources, subject_sources);
    // Has to be set before the fit, which reads it at each evaluation. The table is local, so its
    // rejection marks are gone once the result is returned.
    table.log_misfits = verbose;
    return orientation_fit(table);
}
