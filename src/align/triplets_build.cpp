// SPDX-License-Identifier: GPL-3.0-or-later
// Building the triplet catalogue of one image: every triangle of its
// brightest sources, described by the ratio of the two sides at its apex and
// the angle between them, and filed by that angle.
#include <algorithm>
#include <cmath>

#include "align/triplets.h"
#include "core/log.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

// The pair measures a triplet is made of, computed on the spot from the
// source positions.
struct direct_geometry {
    const source_list& sources;
    double dx(int from, int to) const { return static_cast<double>(sources.x[to]) - sources.x[from]; }
    double dy(int from, int to) const { return static_cast<double>(sources.y[to]) - sources.y[from]; }
    double distance(int from, int to) const {
        const double ddx = dx(from, to), ddy = dy(from, to);
        return std::sqrt(ddx * ddx + ddy * ddy);
    }
    // Direction of the vector from one source to another: atan2(Δx, Δy).
    double direction(int from, int to) const { return std::atan2(dx(from, to), dy(from, to)); }
    // Angle that one pixel of error subtends at the given distance.
    double angle_error(int from, int to) const { return std::atan(1.0 / distance(from, to)); }
};

// The same measures for the first n sources, computed once per pair: the
// catalogue needs them for n(n - 1)(n - 2)/6 triangles. The values are the
// very ones direct_geometry gives. Directions from a later to an earlier
// source are kept apart, transposed, so that the innermost loop over k reads
// every table along a row.
struct pair_tables {
    int n;
    std::vector<double> distances, angle_errors;  // symmetric
    std::vector<double> forward;                  // from < to, at [from][to]
    std::vector<double> backward;                 // from > to, at [to][from]
    pair_tables(const source_list& sources, int n_)
        : n(n_), distances(static_cast<std::size_t>(n) * n), angle_errors(distances.size()),
          forward(distances.size()), backward(distances.size()) {
        direct_geometry direct{sources};
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                distances[at(a, b)] = direct.distance(a, b);
                angle_errors[at(a, b)] = direct.angle_error(a, b);
                if (a < b) forward[at(a, b)] = direct.direction(a, b);
                if (a > b) backward[at(b, a)] = direct.direction(a, b);
            }
        }
    }
    std::size_t at(int row, int column) const { return static_cast<std::size_t>(row) * n + column; }
    double distance(int from, int to) const { return distances[at(from, to)]; }
    double direction(int from, int to) const { return from < to ? forward[at(from, to)] : backward[at(to, from)]; }
    double angle_error(int from, int to) const { return angle_errors[at(from, to)]; }
};

// The vertices and the apex angle of triangle i < j < k. The apex is the
// vertex opposite the longest side; the rules are applied in this order and
// a later one that holds replaces an earlier one, so that on ties j comes
// before i, and i before k.
template <typename geometry>
void name_vertices(const geometry& g, int i, int j, int k, triplet& t) {
    const double d_ij = g.distance(i, j), d_jk = g.distance(j, k), d_ik = g.distance(i, k);
    if (d_ij >= d_jk && d_ij >= d_ik) t.apex = k, t.second = i, t.third = j;
    if (d_jk >= d_ij && d_jk >= d_ik) t.apex = i, t.second = j, t.third = k;
    if (d_ik >= d_ij && d_ik >= d_jk) t.apex = j, t.second = i, t.third = k;
    double angle = g.direction(t.apex, t.second) - g.direction(t.apex, t.third);
    while (angle < 0.0) angle += TWO_PI;
    while (angle >= TWO_PI) angle -= TWO_PI;
    t.angle = angle;
}

// The whole triplet: vertices, angle, ratio and the tolerances for one pixel
// of position error per star.
template <typename geometry>
triplet form(const geometry& g, const source_list& sources, int i, int j, int k) {
    triplet t;
    name_vertices(g, i, j, k, t);
    const double a = g.distance(t.apex, t.second);
    const double b = g.distance(t.apex, t.third);
    const double error_a = g.angle_error(t.apex, t.second);
    const double error_b = g.angle_error(t.apex, t.third);
    t.angle_tolerance = std::sqrt(error_a * error_a + error_b * error_b);
    t.ratio = a / b;
    if (t.ratio < 1.0) t.ratio = 1.0 / t.ratio;
    t.ratio_tolerance = std::sqrt((1.0 / (a * a) + 1.0 / (b * b)) * t.ratio * t.ratio);
    // The brighter vertex comes second; a ranked list already has it so.
    if (sources.brightness[t.second] < sources.brightness[t.third]) std::swap(t.second, t.third);
    return t;
}

}  // namespace

int triplet_angle_bin(double angle) {
    const double scaled = (angle / TWO_PI) * ANGLE_BINS;
    if (!(scaled >= 0.0)) return 0;
    if (scaled >= ANGLE_BINS) return ANGLE_BINS - 1;
    return static_cast<int>(scaled);
}

triplet triplet_form(const source_list& sources, int i, int j, int k) {
    return form(direct_geometry{sources}, sources, i, j, k);
}

void triplet_bin_append(triplet_bin& bin, const triplet& t) {
    bin.ratio.push_back(t.ratio);
    bin.ratio_tolerance.push_back(t.ratio_tolerance);
    bin.angle.push_back(t.angle);
    bin.angle_tolerance.push_back(t.angle_tolerance);
    bin.apex.push_back(t.apex);
    bin.second.push_back(t.second);
    bin.third.push_back(t.third);
    ++bin.count;
}

triplet triplet_bin_get(const triplet_bin& bin, int index) {
    triplet t;
    t.ratio = bin.ratio[index];
    t.ratio_tolerance = bin.ratio_tolerance[index];
    t.angle = bin.angle[index];
    t.angle_tolerance = bin.angle_tolerance[index];
    t.apex = bin.apex[index];
    t.second = bin.second[index];
    t.third = bin.third[index];
    return t;
}

void triplets_report_too_few_stars() {
    gui_error(
        "Error: Less than three stars could be identified in the image, so pattern recognition is not "
        "possible. Could not match images together.\n");
}

triplet_catalogue_ptr triplets_build(const image_record& image, const source_list& sources, int max_stars,
                                     int& status) {
    (void)image;  // the catalogue is built from the source list alone
    const int count = std::min(sources.count, sources.capacity());
    int n = max_stars;
    if (n < 1) n = count;
    if (n > count) n = count;
    if (count < 3 || n < 3) {
        triplets_report_too_few_stars();
        status = 1;
        return nullptr;
    }

    const pair_tables tables(sources, n);
    auto catalogue = std::make_unique<triplet_catalogue>();

    // A first pass counts the triangles of each bin, so that every bin is
    // made exactly as large as it needs to be: with hundreds of stars the
    // catalogue runs to hundreds of megabytes, and growing by doubling could
    // hold twice that.
    std::array<std::size_t, ANGLE_BINS> sizes{};
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                triplet t;
                name_vertices(tables, i, j, k, t);
                ++sizes[triplet_angle_bin(t.angle)];
            }
    for (int b = 0; b < ANGLE_BINS; ++b) {
        triplet_bin& bin = catalogue->bins[b];
        for (auto* field : {&bin.ratio, &bin.ratio_tolerance, &bin.angle, &bin.angle_tolerance})
            field->reserve(sizes[b]);
        for (auto* field : {&bin.apex, &bin.second, &bin.third}) field->reserve(sizes[b]);
    }

    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                const triplet t = form(tables, sources, i, j, k);
                triplet_bin_append(catalogue->bins[triplet_angle_bin(t.angle)], t);
                ++catalogue->count;
            }
    return catalogue;
}
