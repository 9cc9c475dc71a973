// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rigid_star_fit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

namespace {

using point = std::complex<double>;

struct star_pair {
    point in_template, in_subject;
};

// The rough shift: every pair of bright stars votes for its displacement
// (template minus subject) in 2-pixel cells; the winning cell and its
// neighbours are averaged. Rotation between the frames is taken as small.
std::optional<point> voted_shift(const std::vector<star_centroid>& template_stars,
                                 const std::vector<star_centroid>& subject_stars,
                                 const rigid_star_fit_settings& settings, int& voters) {
    constexpr double CELL = 2.0;
    const std::size_t t_count = std::min<std::size_t>(template_stars.size(), settings.voting_stars);
    const std::size_t s_count = std::min<std::size_t>(subject_stars.size(), settings.voting_stars);
    std::map<std::pair<int, int>, int> votes;
    std::vector<point> displacements;
    for (std::size_t t = 0; t < t_count; ++t) {
        for (std::size_t s = 0; s < s_count; ++s) {
            const point d(template_stars[t].x - subject_stars[s].x, template_stars[t].y - subject_stars[s].y);
            if (std::abs(d) > settings.largest_shift) continue;
            displacements.push_back(d);
            ++votes[{static_cast<int>(std::floor(d.real() / CELL)), static_cast<int>(std::floor(d.imag() / CELL))}];
        }
    }
    // The cell whose 3 x 3 neighbourhood holds most votes.
    int best = 0;
    std::pair<int, int> winner{0, 0};
    for (const auto& [cell, count] : votes) {
        int around = 0;
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                auto found = votes.find({cell.first + i, cell.second + j});
                if (found != votes.end()) around += found->second;
            }
        }
        if (around > best) {
            best = around;
            winner = cell;
        }
    }
    if (best < 3) return std::nullopt;
    const point centre((winner.first + 0.5) * CELL, (winner.second + 0.5) * CELL);
    point sum = 0;
    voters = 0;
    for (const point& d : displacements) {
        if (std::abs(d.real() - centre.real()) <= 1.5 * CELL && std::abs(d.imag() - centre.imag()) <= 1.5 * CELL) {
            sum += d;
            ++voters;
        }
    }
    return sum / static_cast<double>(voters);
}

point map_subject(const rigid_star_fit& fit, point subject) {
    const std::array<double, 2> t = rigid_to_template(fit, subject.real(), subject.imag());
    return {t[0], t[1]};
}

// Each subject star paired with the template star nearest to where the fit
// carries it, within radius, when that template star has no nearer claimant.
std::vector<star_pair> pair_stars(const std::vector<star_centroid>& template_stars,
                                  const std::vector<star_centroid>& subject_stars, const rigid_star_fit& fit,
                                  double radius) {
    std::vector<int> nearest(subject_stars.size(), -1);
    std::vector<double> distance(subject_stars.size(), radius);
    std::vector<int> claimant(template_stars.size(), -1);
    for (std::size_t s = 0; s < subject_stars.size(); ++s) {
        const point mapped = map_subject(fit, {subject_stars[s].x, subject_stars[s].y});
        for (std::size_t t = 0; t < template_stars.size(); ++t) {
            const double d = std::abs(mapped - point(template_stars[t].x, template_stars[t].y));
            if (d < distance[s]) {
                distance[s] = d;
                nearest[s] = static_cast<int>(t);
            }
        }
        if (nearest[s] < 0) continue;
        int& current = claimant[nearest[s]];
        if (current < 0 || distance[s] < distance[current]) current = static_cast<int>(s);
    }
    std::vector<star_pair> pairs;
    for (std::size_t t = 0; t < template_stars.size(); ++t) {
        if (claimant[t] < 0) continue;
        pairs.push_back({{template_stars[t].x, template_stars[t].y},
                         {subject_stars[claimant[t]].x, subject_stars[claimant[t]].y}});
    }
    return pairs;
}

// Least squares: template + offset = e^(-i rotation) subject, in complex
// numbers; the rotation comes from the cross moment of the centred sets.
rigid_star_fit least_squares(const std::vector<star_pair>& pairs) {
    point mean_t = 0, mean_s = 0;
    for (const star_pair& p : pairs) {
        mean_t += p.in_template;
        mean_s += p.in_subject;
    }
    mean_t /= static_cast<double>(pairs.size());
    mean_s /= static_cast<double>(pairs.size());
    point cross = 0;
    for (const star_pair& p : pairs) cross += (p.in_template - mean_t) * std::conj(p.in_subject - mean_s);
    rigid_star_fit fit;
    fit.rotation = -std::arg(cross);
    const point offset = std::polar(1.0, -fit.rotation) * mean_s - mean_t;
    fit.x_offset = offset.real();
    fit.y_offset = offset.imag();
    return fit;
}

double residual(const rigid_star_fit& fit, const star_pair& p) {
    return std::abs(map_subject(fit, p.in_subject) - p.in_template);
}

// Fits, drops the pairs beyond clip_sigmas times the rms, and fits again
// until nothing is dropped; pairs keeps those used.
rigid_star_fit clipped_fit(std::vector<star_pair>& pairs, double clip_sigmas) {
    rigid_star_fit fit = least_squares(pairs);
    for (;;) {
        double sum = 0;
        for (const star_pair& p : pairs) sum += std::pow(residual(fit, p), 2);
        fit.rms = std::sqrt(sum / pairs.size());
        fit.stars = static_cast<int>(pairs.size());
        const double limit = clip_sigmas * fit.rms;
        const auto kept = std::remove_if(pairs.begin(), pairs.end(),
                                         [&](const star_pair& p) { return residual(fit, p) > limit; });
        if (kept == pairs.end() || std::distance(pairs.begin(), kept) < 6) break;
        pairs.erase(kept, pairs.end());
        fit = least_squares(pairs);
    }
    // Uncertainties: each axis of a residual has variance rms^2 / 2; the
    // offset at the stars' mean has that over n, the rotation that over the
    // sum of squared distances from the mean, in radians squared.
    point mean_s = 0;
    for (const star_pair& p : pairs) mean_s += p.in_subject;
    mean_s /= static_cast<double>(pairs.size());
    double spread = 0;
    for (const star_pair& p : pairs) spread += std::norm(p.in_subject - mean_s);
    const double axis_variance = fit.rms * fit.rms / 2;
    fit.centre_uncertainty = std::sqrt(axis_variance / pairs.size());
    fit.rotation_uncertainty = std::sqrt(axis_variance / spread);
    return fit;
}

}  // namespace

std::array<double, 2> rigid_to_template(const rigid_star_fit& fit, double xs, double ys) {
    return {xs * std::cos(fit.rotation) + ys * std::sin(fit.rotation) - fit.x_offset,
            -xs * std::sin(fit.rotation) + ys * std::cos(fit.rotation) - fit.y_offset};
}

std::optional<rigid_star_fit> fit_rigid_transform(const std::vector<star_centroid>& template_stars,
                                                  const std::vector<star_centroid>& subject_stars, int width,
                                                  int height, const rigid_star_fit_settings& settings) {
    int voters = 0;
    const std::optional<point> shift = voted_shift(template_stars, subject_stars, settings, voters);
    if (!shift) return std::nullopt;
    rigid_star_fit fit;
    fit.x_offset = -shift->real();
    fit.y_offset = -shift->imag();
    // Pair generously about the rough shift, then tighten about the fit.
    std::vector<star_pair> pairs_used;
    for (double radius : {2 * settings.pair_radius, settings.pair_radius, settings.pair_radius}) {
        pairs_used = pair_stars(template_stars, subject_stars, fit, radius);
        if (pairs_used.size() < 6) return std::nullopt;
        fit = clipped_fit(pairs_used, settings.clip_sigmas);
    }
    fit.voters = voters;
    fit.pairs.clear();
    for (const star_pair& p : pairs_used)
        fit.pairs.push_back({p.in_template.real(), p.in_template.imag(), p.in_subject.real(), p.in_subject.imag()});
    // The stars' mean lies near the frame's middle: a corner is about half a
    // diagonal away from it.
    fit.corner_uncertainty =
        std::hypot(fit.centre_uncertainty, fit.rotation_uncertainty * 0.5 * std::hypot(width, height));
    return fit;
}
