// Matching the subject's triplets with the template's: within one angle bin,
// a subject triplet is matched when exactly one template triplet agrees with
// it within the tolerances and the two triangles have the same size to 1%.
#include <algorithm>
#include <cmath>

#include "align/triplets.h"
#include "shell/config.h"
#include "shell/log.h"

namespace {

constexpr double MAGNIFICATION_LOW = 0.9900990099009901;  // 1 / 1.01
constexpr double MAGNIFICATION_HIGH = 1.01;

// The agreement of two triplets: below 1 makes the template triplet a
// candidate for the subject triplet.
double chi(const triplet_bin& t_bin, int t, const triplet_bin& s_bin, int s) {
    const double dr = t_bin.ratio[t] - s_bin.ratio[s];
    const double da = t_bin.angle[t] - s_bin.angle[s];
    const double rt = t_bin.ratio_tolerance[t], rs = s_bin.ratio_tolerance[s];
    const double at = t_bin.angle_tolerance[t], as = s_bin.angle_tolerance[s];
    return (dr * dr) / (rs * rs + rt * rt) + (da * da) / (as * as + at * at);
}

bool usable(const triplet_bin& bin, int index) {
    return std::isfinite(bin.ratio[index]) && std::isfinite(bin.ratio_tolerance[index]) &&
           std::isfinite(bin.angle[index]) && std::isfinite(bin.angle_tolerance[index]);
}

// The template triplets of one bin, arranged so that the candidates of a
// subject triplet are found without comparing it with every one of them.
// χ < 1 needs (ratio difference)² < (subject ratio tolerance)² + (template
// ratio tolerance)². The triplets are grouped by the binary order of
// magnitude of their ratio tolerance and sorted by ratio within a group, so
// each group holds its candidates in one window of ratios around the subject's
// ratio, as wide as the group's largest tolerance allows. Only inside the
// windows is χ computed, exactly as a comparison with every triplet would.
// A triplet with a ratio or a tolerance that is not finite (a triangle with a
// zero side) gives a χ that is not a number and is never a candidate.
class template_bin_index {
public:
    explicit template_bin_index(const triplet_bin& bin) : bin_(bin) {
        std::vector<int> order;
        order.reserve(static_cast<std::size_t>(bin.count));
        for (int t = 0; t < bin.count; ++t)
            if (usable(bin, t)) order.push_back(t);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return bin.ratio[a] < bin.ratio[b]; });
        for (int t : order) {
            const int magnitude = std::ilogb(bin.ratio_tolerance[t]);
            auto group = std::find_if(groups_.begin(), groups_.end(),
                                      [&](const tolerance_group& g) { return g.magnitude == magnitude; });
            if (group == groups_.end()) group = groups_.insert(groups_.end(), tolerance_group{magnitude, 0.0, {}, {}});
            group->largest_tolerance = std::max(group->largest_tolerance, bin.ratio_tolerance[t]);
            group->ratio.push_back(bin.ratio[t]);
            group->index.push_back(t);
        }
    }

    // The number of candidates for subject triplet s, counted up to 2, and
    // the first one found.
    int candidates(const triplet_bin& s_bin, int s, int& found) const {
        int count = 0;
        if (!usable(s_bin, s)) return 0;
        const double ratio = s_bin.ratio[s];
        const double tolerance = s_bin.ratio_tolerance[s];
        for (const tolerance_group& group : groups_) {
            // The margin keeps every candidate inside the window whatever the
            // rounding of χ.
            const double reach =
                std::sqrt(tolerance * tolerance + group.largest_tolerance * group.largest_tolerance) * (1.0 + 1e-9);
            const double high = ratio + reach;
            auto at = std::lower_bound(group.ratio.begin(), group.ratio.end(), ratio - reach);
            for (; at != group.ratio.end() && *at <= high; ++at) {
                const int t = group.index[static_cast<std::size_t>(at - group.ratio.begin())];
                if (chi(bin_, t, s_bin, s) < 1.0) {
                    found = t;
                    if (++count == 2) return count;
                }
            }
        }
        return count;
    }

private:
    struct tolerance_group {
        int magnitude;
        double largest_tolerance;
        std::vector<double> ratio;  // ascending
        std::vector<int> index;     // position of each in the bin
    };
    const triplet_bin& bin_;
    std::vector<tolerance_group> groups_;
};

double apex_second_distance(const source_list& sources, const triplet_bin& bin, int index) {
    const double dx = static_cast<double>(sources.x[bin.second[index]]) - sources.x[bin.apex[index]];
    const double dy = static_cast<double>(sources.y[bin.second[index]]) - sources.y[bin.apex[index]];
    return std::sqrt(dx * dx + dy * dy);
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

triplet_match_list_ptr triplets_match(const triplet_catalogue& template_catalogue,
                                      const triplet_catalogue& subject_catalogue,
                                      const source_list& template_sources, const source_list& subject_sources,
                                      int& status) {
    // The list grows with the matches: room for every subject triplet, as
    // many as twenty million with 500 stars, would be mostly unused.
    auto matches = std::make_unique<triplet_match_list>();
    for (int b = 0; b < ANGLE_BINS; ++b) {
        const triplet_bin& s_bin = subject_catalogue.bins[b];
        const triplet_bin& t_bin = template_catalogue.bins[b];
        if (s_bin.count == 0 || t_bin.count == 0) continue;
        const template_bin_index index(t_bin);
        for (int s = 0; s < s_bin.count; ++s) {
            int t = -1;
            if (index.candidates(s_bin, s, t) != 1) continue;
            const double magnification = apex_second_distance(subject_sources, s_bin, s) /
                                         apex_second_distance(template_sources, t_bin, t);
            if (!(magnification > MAGNIFICATION_LOW && magnification < MAGNIFICATION_HIGH)) continue;
            matches->bin.push_back(b);
            matches->template_index.push_back(t);
            matches->subject_index.push_back(s);
            ++matches->count;
            if (STAR_VERBOSE) log_match(s_bin, s, t_bin, t, magnification);
        }
    }
    if (STAR_VERBOSE) {
        gui_log(format_message("Matching of star triplets complete: %5d star matches found.\n", matches->count));
    }
    if (matches->count == 0) {
        gui_error(
            "Error: Attempted pattern recognition to match two images together, but no match was found. Maybe "
            "images aren't of the same object?\n");
        status = 1;
        return nullptr;
    }
    return matches;
}

void triplet_match_list_free(triplet_match_list* list) { delete list; }
