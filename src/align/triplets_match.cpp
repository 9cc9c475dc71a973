// SPDX-License-Identifier: GPL-3.0-or-later
// Matching the subject's triplets with the template's: within one angle bin,
// a subject triplet is matched when exactly one template triplet agrees with
// it within the tolerances and the two triangles have the same size to 1%.
#include <algorithm>
#include <cmath>

#include "align/triplets.h"
#include "core/config.h"
#include "core/log.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Angle cells of a bin by which subject triplets are ordered for look-up.
constexpr int LOOKUP_CELLS = 256;

// The agreement of template triplet T and subject triplet S: below 1 makes
// T a candidate for S.
double chi(double ratio_t, double ratio_tolerance_t, double angle_t, double angle_tolerance_t, double ratio_s,
           double ratio_tolerance_s, double angle_s, double angle_tolerance_s) {
    const double dr = ratio_t - ratio_s;
    const double da = angle_t - angle_s;
    return (dr * dr) / (ratio_tolerance_s * ratio_tolerance_s + ratio_tolerance_t * ratio_tolerance_t) +
           (da * da) / (angle_tolerance_s * angle_tolerance_s + angle_tolerance_t * angle_tolerance_t);
}

bool usable(const triplet_bin& bin, int index) {
    return std::isfinite(bin.ratio[index]) && std::isfinite(bin.ratio_tolerance[index]) &&
           std::isfinite(bin.angle[index]) && std::isfinite(bin.angle_tolerance[index]);
}

// The template triplets of one bin, arranged so that the candidates of a
// subject triplet are found without comparing it with every one of them.
//
// χ is the sum of a ratio term and an angle term, so χ < 1 needs each term
// below 1: (ratio difference)² < (subject ratio tolerance)² + (template ratio
// tolerance)², and the same for the angle. The triplets are grouped by the
// binary order of magnitude of their ratio tolerance; a group's largest
// tolerances then bound how far its candidates can lie from the subject's
// ratio and angle. Within a group the triplets are put into angle buckets as
// wide as the group's largest angle tolerance and sorted by ratio within a
// bucket, so the candidates lie in two or three buckets, each in one window of
// ratios. Only there is χ computed, exactly as a comparison with every
// triplet would compute it, so the matches are the same.
//
// A triplet with a ratio or a tolerance that is not finite (a triangle with a
// zero side) gives a χ that is not a number and is never a candidate.
class template_bin_index {
public:
    explicit template_bin_index(const triplet_bin& bin) : bin_(bin) {
        for (int t = 0; t < bin.count; ++t) {
            if (!usable(bin, t)) continue;
            const int magnitude = std::ilogb(bin.ratio_tolerance[t]);
            auto group = std::find_if(groups_.begin(), groups_.end(),
                                      [&](const tolerance_group& g) { return g.magnitude == magnitude; });
            if (group == groups_.end()) {
                groups_.emplace_back();
                group = groups_.end() - 1;
                group->magnitude = magnitude;
            }
            group->index.push_back(t);
        }
        for (tolerance_group& group : groups_) arrange(group);
    }

    // The number of candidates for a subject triplet (finite ratio, angle and
    // tolerances), counted up to 2, and the first one found.
    int candidates(double ratio, double ratio_tolerance, double angle, double angle_tolerance, int& found) const {
        int count = 0;
        for (const tolerance_group& group : groups_) {
            // The margins keep every candidate inside the windows whatever
            // the rounding of χ.
            const double ratio_reach = std::sqrt(ratio_tolerance * ratio_tolerance +
                                                 group.largest_ratio_tolerance * group.largest_ratio_tolerance) *
                                       (1.0 + 1e-9);
            const double angle_reach = std::sqrt(angle_tolerance * angle_tolerance +
                                                 group.largest_angle_tolerance * group.largest_angle_tolerance) *
                                       (1.0 + 1e-9);
            if (angle + angle_reach < group.lowest_angle || angle - angle_reach > group.highest_angle) continue;
            const int first_bucket = group.bucket_of(angle - angle_reach);
            const int last_bucket = group.bucket_of(angle + angle_reach);
            const double low = ratio - ratio_reach, high = ratio + ratio_reach;
            for (int bucket = first_bucket; bucket <= last_bucket; ++bucket) {
                const auto begin = group.ratio.begin() + group.bucket_start[bucket];
                const auto end = group.ratio.begin() + group.bucket_start[bucket + 1];
                for (auto at = std::lower_bound(begin, end, low); at != end && *at <= high; ++at) {
                    const std::size_t i = static_cast<std::size_t>(at - group.ratio.begin());
                    if (chi(group.ratio[i], group.ratio_tolerance[i], group.angle[i], group.angle_tolerance[i], ratio,
                            ratio_tolerance, angle, angle_tolerance) < 1.0) {
                        found = group.index[i];
                        if (++count == 2) return count;
                    }
                }
            }
        }
        return count;
    }

private:
    // Bounds the number of buckets of a group whose largest angle tolerance
    // is tiny compared with the spread of its angles.
    static constexpr int MAX_BUCKETS = 4096;

    struct tolerance_group {
        int magnitude = 0;
        double largest_ratio_tolerance = 0.0;
        double largest_angle_tolerance = 0.0;
        double lowest_angle = 0.0, highest_angle = 0.0;
        double bucket_width = 1.0;
        int buckets = 1;
        std::vector<int> bucket_start;  // buckets + 1 offsets into ratio and index
        // The triplets, bucket by bucket, ascending in ratio within a
        // bucket: their fields copied side by side for a quick scan, and
        // their positions in the bin.
        std::vector<double> ratio, ratio_tolerance, angle, angle_tolerance;
        std::vector<int> index;

        // Monotonic in the angle, so a window of angles maps onto a range of
        // buckets that holds every triplet in it.
        int bucket_of(double angle) const {
            const double at = (angle - lowest_angle) / bucket_width;
            if (!(at > 0.0)) return 0;
            if (at >= buckets - 1) return buckets - 1;
            return static_cast<int>(at);
        }
    };

    void arrange(tolerance_group& group) const {
        group.lowest_angle = group.highest_angle = bin_.angle[group.index[0]];
        for (int t : group.index) {
            group.largest_ratio_tolerance = std::max(group.largest_ratio_tolerance, bin_.ratio_tolerance[t]);
            group.largest_angle_tolerance = std::max(group.largest_angle_tolerance, bin_.angle_tolerance[t]);
            group.lowest_angle = std::min(group.lowest_angle, bin_.angle[t]);
            group.highest_angle = std::max(group.highest_angle, bin_.angle[t]);
        }
        const double spread = group.highest_angle - group.lowest_angle;
        group.bucket_width = std::max(group.largest_angle_tolerance, spread / MAX_BUCKETS);
        if (!(group.bucket_width > 0.0)) group.bucket_width = 1.0;
        group.buckets = std::min(MAX_BUCKETS, static_cast<int>(spread / group.bucket_width) + 1);

        std::vector<int> bucket(group.index.size());
        group.bucket_start.assign(static_cast<std::size_t>(group.buckets) + 1, 0);
        for (std::size_t i = 0; i < group.index.size(); ++i) {
            bucket[i] = group.bucket_of(bin_.angle[group.index[i]]);
            ++group.bucket_start[bucket[i] + 1];
        }
        for (int b = 0; b < group.buckets; ++b) group.bucket_start[b + 1] += group.bucket_start[b];
        std::vector<int> order(group.index.size());
        std::vector<int> next(group.bucket_start.begin(), group.bucket_start.end() - 1);
        for (std::size_t i = 0; i < group.index.size(); ++i) order[next[bucket[i]]++] = group.index[i];
        for (int b = 0; b < group.buckets; ++b) {
            std::sort(order.begin() + group.bucket_start[b], order.begin() + group.bucket_start[b + 1],
                      [&](int x, int y) { return bin_.ratio[x] < bin_.ratio[y]; });
        }
        group.index = std::move(order);
        for (int t : group.index) {
            group.ratio.push_back(bin_.ratio[t]);
            group.ratio_tolerance.push_back(bin_.ratio_tolerance[t]);
            group.angle.push_back(bin_.angle[t]);
            group.angle_tolerance.push_back(bin_.angle_tolerance[t]);
        }
    }

    const triplet_bin& bin_;
    std::vector<tolerance_group> groups_;
};

// A subject triplet as looked up.
struct lookup {
    int cell;  // angle cell within the bin
    int s;     // position in the bin
    double ratio, ratio_tolerance, angle, angle_tolerance;
};

double apex_second_distance(const source_list& sources, const triplet_bin& bin, int index) {
    const double dx = static_cast<double>(sources.x[bin.second[index]]) - sources.x[bin.apex[index]];
    const double dy = static_cast<double>(sources.y[bin.second[index]]) - sources.y[bin.apex[index]];
    return std::sqrt(dx * dx + dy * dy);
}

// For each subject triplet of bin b, its one candidate in the template bin,
// or -1 when it has none or more than one.
std::vector<int> sole_candidates(const triplet_bin& t_bin, const triplet_bin& s_bin, int b) {
    const template_bin_index index(t_bin);
    // The subject triplets are looked up in the order of their angles and
    // ratios, so that neighbouring look-ups read neighbouring memory.
    const double lowest = b * (TWO_PI / ANGLE_BINS);
    std::vector<lookup> lookups;
    lookups.reserve(static_cast<std::size_t>(s_bin.count));
    for (int s = 0; s < s_bin.count; ++s) {
        if (!usable(s_bin, s)) continue;
        const int cell = static_cast<int>((s_bin.angle[s] - lowest) * (LOOKUP_CELLS * ANGLE_BINS / TWO_PI));
        lookups.push_back(
            {cell, s, s_bin.ratio[s], s_bin.ratio_tolerance[s], s_bin.angle[s], s_bin.angle_tolerance[s]});
    }
    std::sort(lookups.begin(), lookups.end(), [](const lookup& x, const lookup& y) {
        return x.cell != y.cell ? x.cell < y.cell : x.ratio < y.ratio;
    });
    std::vector<int> sole(static_cast<std::size_t>(s_bin.count), -1);
    for (const lookup& l : lookups) {
        int t = -1;
        if (index.candidates(l.ratio, l.ratio_tolerance, l.angle, l.angle_tolerance, t) == 1) sole[l.s] = t;
    }
    return sole;
}

void log_match(const triplet_bin& s_bin, int s, const triplet_bin& t_bin, int t, double magnification) {
    gui_log(format_message(
        "Pattern recognition: Triplet match found - subject triplet {%3d,%3d,%3d} (r=%5f +- %5f; t=%5f +- %5f) - "
        "template triplet {%3d,%3d,%3d} (r=%5f +- %5f; t=%5f +- %5f) Magnification = %3f\n",
        s_bin.apex[s], s_bin.second[s], s_bin.third[s], s_bin.ratio[s], s_bin.ratio_tolerance[s], s_bin.angle[s],
        s_bin.angle_tolerance[s], t_bin.apex[t], t_bin.second[t], t_bin.third[t], t_bin.ratio[t],
        t_bin.ratio_tolerance[t], t_bin.angle[t], t_bin.angle_tolerance[t], magnification));
}

}  // namespace

triplet_match_list_ptr triplets_match_all(const triplet_catalogue& template_catalogue,
                                          const triplet_catalogue& subject_catalogue,
                                          const source_list& template_sources, const source_list& subject_sources,
                                          bool verbose, magnification_range sizes) {
    // The list grows with the matches: room for every subject triplet, as
    // many as twenty million with 500 stars, would be mostly unused.
    auto matches = std::make_unique<triplet_match_list>();
    for (int b = 0; b < ANGLE_BINS; ++b) {
        const triplet_bin& s_bin = subject_catalogue.bins[b];
        const triplet_bin& t_bin = template_catalogue.bins[b];
        if (s_bin.count == 0 || t_bin.count == 0) continue;
        const std::vector<int> sole_candidate = sole_candidates(t_bin, s_bin, b);
        for (int s = 0; s < s_bin.count; ++s) {
            const int t = sole_candidate[s];
            if (t < 0) continue;
            const double magnification = apex_second_distance(subject_sources, s_bin, s) /
                                         apex_second_distance(template_sources, t_bin, t);
            if (!(magnification > sizes.low && magnification < sizes.high)) continue;
            matches->bin.push_back(b);
            matches->template_index.push_back(t);
            matches->subject_index.push_back(s);
            ++matches->count;
            if (verbose) log_match(s_bin, s, t_bin, t, magnification);
        }
    }
    if (verbose) {
        gui_log(format_message("Matching of star triplets complete: %5d star matches found.\n", matches->count));
    }
    return matches;
}

void triplets_report_no_match() {
    gui_error(
        "Error: Attempted pattern recognition to match two images together, but no match was found. Maybe "
        "images aren't of the same object?\n");
}

triplet_match_list_ptr triplets_match(const triplet_catalogue& template_catalogue,
                                      const triplet_catalogue& subject_catalogue,
                                      const source_list& template_sources, const source_list& subject_sources,
                                      int& status, bool verbose) {
    triplet_match_list_ptr matches =
        triplets_match_all(template_catalogue, subject_catalogue, template_sources, subject_sources, verbose);
    if (matches->count == 0) {
        triplets_report_no_match();
        status = 1;
        return nullptr;
    }
    return matches;
}
