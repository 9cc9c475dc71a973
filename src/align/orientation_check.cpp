// SPDX-License-Identifier: GPL-3.0-or-later
// Checking an orientation against every star of both images, and the
// least-squares orientation of paired stars.
#include "align/orientation_check.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Stars are moved between two image frames by a transform, and a grid of cells over the template's
// stars answers which one lies closest. The full check maps in both directions and keeps
// one-to-one pairs, while the two counting functions only tally hits and so cost less. The fit
// takes such pairs with a starting transform and solves for a better one of the same model,
// handing the start back when the pairs cannot determine it. The grid must be built from the same
// star list that is passed beside it, because the indices it returns are used directly in that
// list.
constexpr double TWO_PI = 6.283185307179586;

// Both edges count as inside, so in a frame 100 pixels wide 99.0 passes and 99.5 does not. A
// coordinate that is not a number fails its comparisons and is outside.
bool inside(double x, double y, int width, int height) {
    return x >= 0.0 && y >= 0.0 && x <= width - 1.0 && y <= height - 1.0;
}

// Solves the n x n system a z = b (row-major a) by elimination with partial
// pivoting; false when it is singular for its scale.
bool solve_linear_system(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& z) {
    // The largest entry sets the scale for the singularity test below, so multiplying the whole
    // system by a constant does not change the verdict. The arguments are copies, which the
    // elimination overwrites.
    double largest = 0.0;
    for (const double v : a) largest = std::max(largest, std::abs(v));
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
        // With a largest entry of 1e6 a pivot must exceed 1e-6. The negated comparison also
        // refuses an all-zero matrix and a pivot that is not a number.
        if (!(std::abs(a[pivot * n + c]) > 1e-12 * largest)) return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
            std::swap(b[c], b[pivot]);
        }
        for (int r = c + 1; r < n; ++r) {
            // Subtracting f times the pivot row clears column c below the diagonal. The right-hand
            // side must get the same step, or the equations would no longer match it.
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    z.assign(static_cast<std::size_t>(n), 0.0);
    // The matrix is now upper triangular, so the unknowns are found from the last row upward, each
    // using those already known.
    for (int r = n - 1; r >= 0; --r) {
        double sum = b[r];
        for (int k = r + 1; k < n; ++k) sum -= a[r * n + k] * z[k];
        z[r] = sum / a[r * n + r];
    }
    return true;
}

// The weighted least-squares poly2 transform of the pairs (subject x already
// mirrored into px). Fitted in coordinates about the centroid and divided by
// their spread, where the normal equations are well conditioned, then
// expanded into the raw coordinates' terms. Empty when the stars cannot fix
// the twelve terms (fewer than six, or all on one conic).
std::optional<pixel_transform> poly2_least_squares(const std::vector<double>& px, const std::vector<double>& py,
                                                   const std::vector<double>& qx, const std::vector<double>& qy,
                                                   const std::vector<double>& weight, double cx, double cy,
                                                   bool mirrored) {
    constexpr int TERMS = 6;  // 1, u, v, u^2, uv, v^2
    const std::size_t n = px.size();
    if (n < TERMS) return std::nullopt;
    double spread = 0.0, total = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        spread += weight[k] * ((px[k] - cx) * (px[k] - cx) + (py[k] - cy) * (py[k] - cy));
        total += weight[k];
    }
    // The weighted root-mean-square distance from the centroid. It is zero when all the weight
    // sits on one point, which would make the divisions by s below meaningless. The caller has
    // already made sure that the total weight is positive.
    const double s = std::sqrt(spread / total);
    if (!(s > 0.0)) return std::nullopt;
    std::vector<double> normal(TERMS * TERMS, 0.0), bx(TERMS, 0.0), by(TERMS, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        // Scaling keeps the six terms of similar size. With raw coordinates, x = 3000 would put
        // x^4 = 8.1e13 into the same matrix as a plain 1, and the pivot test could not tell that
        // from a singular system.
        const double u = (px[k] - cx) / s, v = (py[k] - cy) / s;
        const double term[TERMS] = {1.0, u, v, u * u, u * v, v * v};
        for (int i = 0; i < TERMS; ++i) {
            for (int j = 0; j < TERMS; ++j) normal[i * TERMS + j] += weight[k] * term[i] * term[j];
            bx[i] += weight[k] * term[i] * qx[k];
            by[i] += weight[k] * term[i] * qy[k];
        }
    }
    std::vector<double> ax, ay;
    // Template x and y are independent fits over the same normal matrix. The solver works on its
    // own copy, so the matrix is still intact for the second call.
    if (!solve_linear_system(normal, bx, TERMS, ax) || !solve_linear_system(normal, by, TERMS, ay))
        return std::nullopt;
    // a0 + a1 u + a2 v + a3 u^2 + a4 uv + a5 v^2 with u = (x - cx) / s,
    // v = (y - cy) / s, as c + lx x + ly y + qxx x^2 + qxy xy + qyy y^2.
    struct raw_terms {
        double constant, lx, ly, qxx, qxy, qyy;
    };
    // Multiplies out the centred squares. For s = 2, cx = 10, cy = 0 and only a[3] = 4, the term 4
    // ((x - 10) / 2)^2 becomes x^2 - 20 x + 100: constant 100, lx -20, qxx 1.
    const auto expand = [&](const std::vector<double>& a) {
        const double s2 = s * s;
        return raw_terms{a[0] - a[1] * cx / s - a[2] * cy / s + (a[3] * cx * cx + a[4] * cx * cy + a[5] * cy * cy) / s2,
                         a[1] / s - (2.0 * cx * a[3] + cy * a[4]) / s2, a[2] / s - (cx * a[4] + 2.0 * cy * a[5]) / s2,
                         a[3] / s2, a[4] / s2, a[5] / s2};
    };
    const raw_terms x = expand(ax), y = expand(ay);
    const linear_part linear{x.lx, x.ly, y.lx, y.ly};
    // A linear part with zero determinant flattens the plane onto a line and cannot be inverted,
    // so it is refused, as is one that is not a number.
    if (!(std::abs(linear.xx * linear.yy - linear.xy * linear.yx) > 0.0)) return std::nullopt;
    // Offsets are subtracted from the mapped point, hence the negated constants.
    const pixel_transform fit =
        poly2_transform(linear, {x.qxx, x.qxy, x.qyy, y.qxx, y.qxy, y.qyy}, -x.constant, -y.constant, mirrored);
    if (!std::isfinite(fit.x_offset) || !std::isfinite(fit.y_offset)) return std::nullopt;
    return fit;
}

}  // namespace

// Sorts the star indices by cell with a counting sort: count per cell, turn the counts into
// offsets, then place each index. The grid keeps a reference to the star list, which must outlive
// it and stay unchanged. A cell size that is not above zero is replaced by 1.
star_grid::star_grid(const star_positions& stars, double cell_size) : stars_(stars) {
    cell_ = cell_size > 0.0 ? cell_size : 1.0;
    const int n = stars.size();
    // With no stars order_ stays empty, and that is what nearest tests before it touches any cell.
    if (n == 0) {
        start_.assign(1, 0);
        return;
    }
    double max_x = stars.x[0], max_y = stars.y[0];
    min_x_ = stars.x[0];
    min_y_ = stars.y[0];
    for (int i = 1; i < n; ++i) {
        min_x_ = std::min(min_x_, stars.x[i]);
        min_y_ = std::min(min_y_, stars.y[i]);
        max_x = std::max(max_x, stars.x[i]);
        max_y = std::max(max_y, stars.y[i]);
    }
    // Cells are widened when the stars spread over a huge area, so that the
    // grid stays small; a look-up then reads more stars per cell.
    constexpr double MAX_CELLS = 1 << 20;
    const double area_cells = ((max_x - min_x_) / cell_ + 1.0) * ((max_y - min_y_) / cell_ + 1.0);
    // The cell's side grows by the square root of the excess, since the count depends on both
    // directions: four times too many cells doubles the side.
    if (area_cells > MAX_CELLS) cell_ *= std::sqrt(area_cells / MAX_CELLS);
    // The extra column holds the star at the maximum. Stars from 0 to 100 with cells of 10 need 11
    // columns, and the one at 100 falls in column 10.
    columns_ = static_cast<int>((max_x - min_x_) / cell_) + 1;
    rows_ = static_cast<int>((max_y - min_y_) / cell_) + 1;
    std::vector<int> cell_of(static_cast<std::size_t>(n));
    start_.assign(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
    for (int i = 0; i < n; ++i) {
        const int cx = static_cast<int>((stars.x[i] - min_x_) / cell_);
        const int cy = static_cast<int>((stars.y[i] - min_y_) / cell_);
        cell_of[i] = cy * columns_ + cx;
        // Counts go one slot late so that the running sum leaves each cell's first offset in its
        // own slot. Stars in cells 0, 2, 0 of three give 0, 2, 0, 1, then 0, 2, 2, 3, and order_
        // becomes 0, 2, 1.
        ++start_[cell_of[i] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    order_.assign(static_cast<std::size_t>(n), 0);
    // A moving copy of the offsets, because start_ itself must keep the cell boundaries for
    // look-ups. Filling in star order leaves the indices ascending within a cell.
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (int i = 0; i < n; ++i) order_[next[cell_of[i]]++] = i;
}

int star_grid::nearest(double x, double y, double radius) const {
    if (order_.empty() || !std::isfinite(x) || !std::isfinite(y)) return -1;
    const double fx = (x - min_x_) / cell_, fy = (y - min_y_) / cell_;
    const double reach = radius / cell_;
    // A search square that misses the grid ends here, before positions far outside are converted
    // to int.
    if (fx + reach < 0.0 || fy + reach < 0.0 || fx - reach >= columns_ || fy - reach >= rows_) return -1;
    // Every cell touched by the square around the point is searched, not only the point's own. At
    // fx = 2.3 with a reach of 0.5, columns 1 and 2 are read.
    const int x0 = std::max(0, static_cast<int>(std::floor(fx - reach)));
    const int x1 = std::min(columns_ - 1, static_cast<int>(std::floor(fx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(fy - reach)));
    const int y1 = std::min(rows_ - 1, static_cast<int>(std::floor(fy + reach)));
    int best = -1;
    double best_distance = radius * radius;
    for (int cy = y0; cy <= y1; ++cy) {
        for (int cx = x0; cx <= x1; ++cx) {
            const int cell = cy * columns_ + cx;
            for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
                const int i = order_[k];
                const double dx = stars_.x[i] - x, dy = stars_.y[i] - y;
                const double d = dx * dx + dy * dy;
                // A star exactly at the radius is accepted. Between equal distances the lower
                // index wins, so the answer does not depend on the order in which cells are
                // visited.
                if (d < best_distance || (d == best_distance && (best < 0 || i < best))) {
                    best = i;
                    best_distance = d;
                }
            }
        }
    }
    return best;
}

orientation_agreement orientation_agree(const orientation& o, const star_positions& template_stars,
                                        const star_grid& template_grid, int template_width, int template_height,
                                        const star_positions& subject_stars, int subject_width, int subject_height,
                                        double radius) {
    orientation_agreement agreement;
    const int nt = template_stars.size(), ns = subject_stars.size();
    // For each template star, the closest subject star that landed on it.
    std::vector<int> taken_by(static_cast<std::size_t>(nt), -1);
    std::vector<double> taken_distance(static_cast<std::size_t>(nt), 0.0);
    int subject_on_template = 0;
    std::vector<std::uint8_t> landed(static_cast<std::size_t>(ns), 0);
    const transform_frame map = transform_frame_of(o);
    for (int i = 0; i < ns; ++i) {
        const auto [xt, yt] = map.to_template({subject_stars.x[i], subject_stars.y[i]});
        // A subject star mapped outside the template is neither compared nor paired, even if a
        // template star near the edge is within the radius.
        if (!inside(xt, yt, template_width, template_height)) continue;
        landed[i] = 1;
        ++subject_on_template;
        const int j = template_grid.nearest(xt, yt, radius);
        if (j < 0) continue;
        const double d = std::hypot(template_stars.x[j] - xt, template_stars.y[j] - yt);
        // A closer subject star displaces the earlier one, and the loser is not tried against its
        // second nearest. On a tie the earlier star, which is the better one in the list, stays.
        if (taken_by[j] < 0 || d < taken_distance[j]) {
            taken_by[j] = i;
            taken_distance[j] = d;
        }
    }
    int template_on_subject = 0;
    for (int j = 0; j < nt; ++j) {
        const auto [xs, ys] = map.to_subject({template_stars.x[j], template_stars.y[j]});
        if (inside(xs, ys, subject_width, subject_height)) ++template_on_subject;
    }
    // Taking the smaller count keeps a small frame inside a large one from looking like a failure:
    // 400 template stars of which 150 fall on the subject leave at most 150 to compare.
    agreement.compared = std::min(subject_on_template, template_on_subject);

    // Pairs in the order of the subject's stars, best first.
    std::vector<int> pair_of_subject(static_cast<std::size_t>(ns), -1);
    for (int j = 0; j < nt; ++j)
        if (taken_by[j] >= 0) pair_of_subject[taken_by[j]] = j;
    double sum = 0.0;
    for (int i = 0; i < ns; ++i) {
        const int j = pair_of_subject[i];
        // Subject stars come best first, so the first BRIGHT_STARS that landed are the brightest.
        // One that lost its template star to a closer rival counts as compared but not as
        // confirmed.
        if (landed[i] && agreement.bright_compared < BRIGHT_STARS) {
            ++agreement.bright_compared;
            if (j >= 0) ++agreement.bright_confirmed;
        }
        if (j < 0) continue;
        agreement.subject_star.push_back(i);
        agreement.distance.push_back(taken_distance[j]);
        agreement.template_star.push_back(j);
        sum += taken_distance[j] * taken_distance[j];
    }
    agreement.confirmed = static_cast<int>(agreement.subject_star.size());
    // Distances of 0.3 and 0.4 give sqrt(0.25 / 2), about 0.35. Without pairs the result is 0, so
    // confirmed must be read before a small rms is taken as a good fit.
    agreement.rms = agreement.confirmed > 0 ? std::sqrt(sum / agreement.confirmed) : 0.0;
    return agreement;
}

// Several subject stars may count for the same template star, and no frame edge is tested, so the
// result can exceed the confirmed pairs of orientation_agree.
int orientation_count_agreeing(const orientation& o, const star_grid& template_grid,
                               const star_positions& subject_stars, double radius) {
    const transform_frame map = transform_frame_of(o);
    int count = 0;
    for (int i = 0; i < subject_stars.size(); ++i) {
        const pixel_point at = map.to_template({subject_stars.x[i], subject_stars.y[i]});
        if (template_grid.nearest(at.x, at.y, radius) >= 0) ++count;
    }
    return count;
}

landing_count orientation_count_landing(const orientation& o, const star_grid& template_grid, int template_width,
                                        int template_height, const star_positions& subject_stars, double radius) {
    const transform_frame map = transform_frame_of(o);
    landing_count count;
    for (int i = 0; i < subject_stars.size(); ++i) {
        const pixel_point at = map.to_template({subject_stars.x[i], subject_stars.y[i]});
        // Tested before the look-up, so agreeing can never exceed landed and their ratio is a true
        // fraction.
        if (!inside(at.x, at.y, template_width, template_height)) continue;
        ++count.landed;
        if (template_grid.nearest(at.x, at.y, radius) >= 0) ++count.agreeing;
    }
    return count;
}

// Entry k of both index lists forms one pair. The weighted centroids are removed first, which
// separates the turn or matrix from the offsets; the model then picks the solution, and the
// offsets follow last from the centroids.
orientation orientation_least_squares(const star_positions& template_stars, const star_positions& subject_stars,
                                      const std::vector<int>& template_star, const std::vector<int>& subject_star,
                                      const orientation& start) {
    const std::size_t n = std::min(template_star.size(), subject_star.size());
    if (n < 2) return start;
    // Weights are used only if both lists have a precision for each star; otherwise the pairs
    // count equally.
    const bool weighted = template_stars.precision.size() == template_stars.x.size() &&
                          subject_stars.precision.size() == subject_stars.x.size();
    // A centre known to signal-to-noise p is off by about 1/p of the star's
    // width; a pair's offset has the variance of both centres.
    std::vector<double> weight(n, 1.0);
    if (weighted) {
        for (std::size_t k = 0; k < n; ++k) {
            const double pt = template_stars.precision[template_star[k]];
            const double ps = subject_stars.precision[subject_star[k]];
            // Precisions 10 and 5 give 1 / (0.01 + 0.04) = 20, so the poorer centre dominates. A
            // precision of zero or below removes the pair from the sums.
            weight[k] = pt > 0.0 && ps > 0.0 ? 1.0 / (1.0 / (pt * pt) + 1.0 / (ps * ps)) : 0.0;
        }
    }
    // Mirroring is applied by negating subject x up front, so the fits below see an unmirrored
    // problem. The mirrored flag itself is taken from the start and is not fitted.
    const double mirror = start.mirrored ? -1.0 : 1.0;
    double total = 0, sx = 0, sy = 0, tx = 0, ty = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = weight[k];
        total += w;
        sx += w * (mirror * subject_stars.x[subject_star[k]]);
        sy += w * subject_stars.y[subject_star[k]];
        tx += w * template_stars.x[template_star[k]];
        ty += w * template_stars.y[template_star[k]];
    }
    if (!(total > 0.0)) return start;
    sx /= total;
    sy /= total;
    tx /= total;
    ty /= total;
    // About the centroids: the rotation (and scale, or the matrix) that best
    // turns the subject's spread onto the template's.
    double cross = 0, dot = 0, spread = 0;
    double pxx = 0, pxy = 0, pyy = 0, qxpx = 0, qxpy = 0, qypx = 0, qypy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = weight[k];
        const double px = mirror * subject_stars.x[subject_star[k]] - sx;
        const double py = subject_stars.y[subject_star[k]] - sy;
        const double qx = template_stars.x[template_star[k]] - tx;
        const double qy = template_stars.y[template_star[k]] - ty;
        cross += w * (py * qx - px * qy);
        dot += w * (px * qx + py * qy);
        spread += w * (px * px + py * py);
        pxx += w * px * px;
        pxy += w * px * py;
        pyy += w * py * py;
        qxpx += w * qx * px;
        qxpy += w * qx * py;
        qypx += w * qy * px;
        qypy += w * qy * py;
    }
    orientation result = start;
    if (start.model == transform_model::poly2) {
        std::vector<double> px(n), py(n), qx(n), qy(n);
        for (std::size_t k = 0; k < n; ++k) {
            // These stay uncentred because poly2_least_squares subtracts the centroid itself; sx
            // already includes the mirroring, as px does.
            px[k] = mirror * subject_stars.x[subject_star[k]];
            py[k] = subject_stars.y[subject_star[k]];
            qx[k] = template_stars.x[template_star[k]];
            qy[k] = template_stars.y[template_star[k]];
        }
        return poly2_least_squares(px, py, qx, qy, weight, sx, sy, start.mirrored).value_or(start);
    }
    if (start.model == transform_model::affine) {
        const double determinant = pxx * pyy - pxy * pxy;
        // Three stars at least, not all on one line.
        if (n < 3 || !(determinant > 1e-9 * pxx * pyy) || !(determinant > 0.0)) return start;
        // The matrix of template-subject products times the inverse of the symmetric subject
        // matrix (pxx, pxy; pxy, pyy).
        const linear_part linear{(qxpx * pyy - qxpy * pxy) / determinant, (qxpy * pxx - qxpx * pxy) / determinant,
                                 (qypx * pyy - qypy * pxy) / determinant, (qypy * pxx - qypx * pxy) / determinant};
        // The centroid was mirrored when it was summed, so this helper transform must not mirror
        // it again; only the result carries the flag.
        const pixel_point moved = template_point_of(affine_transform(linear, 0.0, 0.0, false), {sx, sy});
        result = affine_transform(linear, moved.x - tx, moved.y - ty, start.mirrored);
        if (!std::isfinite(result.x_offset) || !std::isfinite(result.y_offset)) return start;
        return result;
    }
    // The angle that maximises the weighted overlap of the two spreads. A single offset (1, 0)
    // matched to (0, -1) gives cross 1 and dot 0, a quarter turn.
    double rotation = std::atan2(cross, dot);
    // The turn nearest to the start's, so that a fit near a half turn does
    // not jump from +pi to -pi.
    rotation = start.rotation + std::remainder(rotation - start.rotation, TWO_PI);
    if (!std::isfinite(rotation)) return start;
    pixel_transform turn{0.0, 0.0, rotation};
    if (start.model == transform_model::similarity) {
        // The least-squares scale for that angle. If all subject stars coincide, spread is 0 and
        // the quotient is not finite, so the start is returned.
        const double scale = std::hypot(cross, dot) / spread;
        if (!(scale > 0.0) || !std::isfinite(scale)) return start;
        turn.model = transform_model::similarity;
        turn.scale = scale;
        result.scale = scale;
    }
    // The offsets carry the turned subject centroid onto the template's.
    const pixel_point turned = template_point_of(turn, {sx, sy});
    // Adding 0.0 turns a negative zero into plain zero, so identical pairs give the same zeros
    // whatever sign the arithmetic left.
    result.rotation = rotation + 0.0;
    result.x_offset = (turned.x - tx) + 0.0;
    result.y_offset = (turned.y - ty) + 0.0;
    return result;
}
