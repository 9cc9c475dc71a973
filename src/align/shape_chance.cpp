// SPDX-License-Identifier: GPL-3.0-or-later
// The chance of a few stars agreeing by accident.
#include "align/shape_chance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double PI = 3.14159265358979323846;

double log_factorial(double n) {
    int sign = 0;
    return lgamma_r(n + 1.0, &sign);
}

}  // namespace

double shape_match_chance(const shape_match& match) {
    const int n = match.paired;
    const int fixing = match.model == transform_model::affine ? 3 : 2;
    // A rigid fit already tests the length between its two fixing stars.
    const bool length_tested = match.model == transform_model::rigid;
    if (n < fixing + (length_tested ? 0 : 1) || n > match.subject_stars || n > match.template_stars)
        return std::numeric_limits<double>::infinity();
    const double area = std::max(1.0, match.template_width * match.template_height);
    const double diagonal = std::hypot(match.template_width, match.template_height);
    const double delta = std::max(match.tolerance, 1e-3);
    // log of the pairings: n subject stars chosen, each given a template star.
    const double log_pairings = log_factorial(match.subject_stars) - log_factorial(n) -
                                log_factorial(match.subject_stars - n) + log_factorial(match.template_stars) -
                                log_factorial(match.template_stars - n);
    double log_fit = (n - fixing) * std::log(std::min(1.0, PI * delta * delta / area));
    if (length_tested) log_fit += std::log(std::min(1.0, 2.0 * delta / diagonal));
    return std::max(1, match.hypotheses_families) * std::exp(log_pairings + log_fit);
}

double shape_match_tolerance(const std::vector<double>& distances, const std::vector<double>& pair_errors) {
    double tolerance = 0.0;
    for (const double d : distances) tolerance = std::max(tolerance, d);
    for (const double e : pair_errors) tolerance = std::max(tolerance, 2.0 * e);
    return tolerance;
}
