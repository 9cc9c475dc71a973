// One attempt at aligning two star fields: match, fit, check, refine.
#include "align/alignment_attempt.h"

#include <algorithm>
#include <cmath>

#include "align/triplets.h"

namespace {

// A star confirms an orientation when it lands within this many star widths
// (Gaussian sigma) of a template star, but never closer than the floor nor
// further than the ceiling: refined centres of one star in two frames agree
// to a few tenths of a pixel, while the next star is rarely that close.
constexpr double RADIUS_WIDTHS = 2.0;
constexpr double RADIUS_FLOOR = 2.0;    // pixels
constexpr double RADIUS_CEILING = 6.0;  // pixels
// Triangle hypotheses rest on three stars, so they are looked at with a
// wider radius; the refinement then narrows it.
constexpr double HYPOTHESIS_RADIUS_SHARE = 2.0;
// The hypotheses are scored on the brightest subject stars only: enough to
// tell the sky from chance, and cheap with a thousand triangle matches.
constexpr int HYPOTHESIS_STARS = 200;
// A hypothesis that this share of them bears out ends the search.
constexpr double HYPOTHESIS_SURE_SHARE = 0.6;
// Least-squares rounds on the confirmed stars.
constexpr int REFINE_ROUNDS = 4;
// Pairs further off than this many times the rms are left out of the last
// round (a double star, a star next to a hot pixel).
constexpr double CLIP_RMS = 3.0;

// Thresholds of the confirmation (see agreement_judge).
constexpr int MIN_CONFIRMED = 4;
constexpr double MIN_CONFIRMED_SHARE = 0.2;
constexpr double MAX_CHANCE = 1e-6;
constexpr double MAX_RMS_SHARE = 0.4;  // of the confirmation radius

constexpr double PI = 3.14159265358979323846;

// The subject stars as the attempt sees them: mirrored, x turns into -x.
source_list mirrored_pattern(const source_list& pattern) {
    source_list mirrored = pattern;
    for (int& x : mirrored.x) x = -x;
    for (double& x : mirrored.centre_x) x = -x;
    return mirrored;
}

// The first n stars' centres, without their precision.
star_positions first_stars(const star_positions& stars, int n) {
    star_positions first;
    n = std::min(n, stars.size());
    first.x.assign(stars.x.begin(), stars.x.begin() + n);
    first.y.assign(stars.y.begin(), stars.y.begin() + n);
    return first;
}

// Upper tail of a Poisson distribution: the chance of k or more events when
// lambda are expected.
double poisson_tail(int k, double lambda) {
    if (k <= 0) return 1.0;
    if (lambda <= 0.0) return 0.0;
    if (lambda >= k) return 1.0;  // at least about a half: no evidence at all
    // Summed upward from k, so that a tiny tail keeps its precision. The
    // reentrant lgamma: the plain one writes a global (signgam), and
    // alignments run side by side.
    int sign = 0;
    double term = std::exp(k * std::log(lambda) - lambda - lgamma_r(k + 1.0, &sign));
    double tail = 0.0;
    for (int i = k; i < k + 1000 && term > tail * 1e-17; ++i) {
        tail += term;
        term *= lambda / (i + 1);
    }
    return std::min(1.0, tail);
}

struct match_stars {
    std::vector<int> template_star;  // pattern indices
    std::vector<int> subject_star;
};

// The three star pairs of every triangle match.
std::vector<match_stars> stars_of_matches(const triplet_match_list& matches,
                                          const triplet_catalogue& template_catalogue,
                                          const triplet_catalogue& subject_catalogue) {
    std::vector<match_stars> pairs;
    pairs.reserve(static_cast<std::size_t>(matches.count));
    for (int m = 0; m < matches.count; ++m) {
        const triplet_bin& tb = template_catalogue.bins[matches.bin[m]];
        const triplet_bin& sb = subject_catalogue.bins[matches.bin[m]];
        const int t = matches.template_index[m], s = matches.subject_index[m];
        pairs.push_back({{tb.apex[t], tb.second[t], tb.third[t]}, {sb.apex[s], sb.second[s], sb.third[s]}});
    }
    return pairs;
}

}  // namespace

double confirmation_radius(const alignment_stars& template_stars, const alignment_stars& subject_stars) {
    const double width = std::max(template_stars.star_width, subject_stars.star_width);
    return std::clamp(RADIUS_WIDTHS * width, RADIUS_FLOOR, RADIUS_CEILING);
}

// The larger of two shares: of all stars both frames could show, and of the
// brightest of them, the part that agrees. The faintest stars of a frame are
// partly its own noise peaks, so a real alignment may confirm only a quarter
// of all stars while confirming most of the bright ones.
double agreeing_share(const orientation_agreement& agreement) {
    const double all = agreement.compared > 0 ? static_cast<double>(agreement.confirmed) / agreement.compared : 0.0;
    const int bright = std::min(agreement.bright_compared, agreement.compared);
    const double brightest = bright > 0 ? std::min(1.0, static_cast<double>(agreement.bright_confirmed) / bright) : 0.0;
    return std::max(all, brightest);
}

// Confirmed when all of these hold:
// - at least MIN_CONFIRMED stars agree: one beyond the three of a triangle;
// - at least MIN_CONFIRMED_SHARE of the stars both frames could show agree, or
//   of the brightest of them: a wrong orientation (another field, a mirrored
//   or rescaled one) brings a few stars together near the triangle it came
//   from; measured on generated traps, never a tenth of them, while real
//   alignments confirm a sixth to all of all stars and two thirds or more of
//   the brightest;
// - the agreeing stars beyond three are more than chance gives: with the
//   template's star density, mapping `compared` stars at random would bring
//   that many onto a star with a chance below MAX_CHANCE;
// - they agree closely: the rms of their distances stays below
//   MAX_RMS_SHARE of the radius (a rescaled field agrees near its centre and
//   its stars spread out to the radius further off; real alignments stay
//   below a third of it).
agreement_verdict agreement_judge(const orientation_agreement& agreement, int template_star_count, int template_width,
                                  int template_height, double radius) {
    if (agreeing_share(agreement) < MIN_CONFIRMED_SHARE) return agreement_verdict::few_agree;
    if (agreement.confirmed < MIN_CONFIRMED) return agreement_verdict::too_few_stars;
    const double area = std::max(1.0, static_cast<double>(template_width) * template_height);
    const double chance_per_star = std::min(1.0, template_star_count * PI * radius * radius / area);
    if (poisson_tail(agreement.confirmed - 3, agreement.compared * chance_per_star) > MAX_CHANCE)
        return agreement_verdict::too_few_stars;
    if (agreement.rms > MAX_RMS_SHARE * radius) return agreement_verdict::scattered;
    return agreement_verdict::confirmed;
}

alignment_attempt_result alignment_attempt(const alignment_stars& template_stars,
                                           const alignment_stars& subject_stars, bool mirrored, bool star_verbose) {
    alignment_attempt_result result;
    result.fit.mirrored = mirrored;

    // The triangles see the mirrored subject as an ordinary one; its
    // orientation is then the mirrored orientation of the real subject.
    const source_list subject_pattern = mirrored ? mirrored_pattern(subject_stars.pattern) : subject_stars.pattern;
    const image_record no_image;
    int status = 0;
    triplet_catalogue_ptr template_catalogue =
        triplets_build(no_image, template_stars.pattern, template_stars.pattern.count, status);
    triplet_catalogue_ptr subject_catalogue =
        triplets_build(no_image, subject_pattern, subject_pattern.count, status);
    if (!template_catalogue || !subject_catalogue) return result;
    triplet_match_list_ptr matches = triplets_match_all(*template_catalogue, *subject_catalogue,
                                                        template_stars.pattern, subject_pattern, star_verbose);
    result.quality.matches = matches->count;
    if (matches->count == 0) return result;
    result.matched = true;

    const double radius = confirmation_radius(template_stars, subject_stars);
    const double wide_radius = HYPOTHESIS_RADIUS_SHARE * radius;
    const star_grid template_grid(template_stars.all, radius);
    // The pattern stars lead the lists of all stars. The subject's are taken
    // as they are: the transform mirrors them itself.
    const star_positions template_pattern = first_stars(template_stars.all, template_stars.pattern.count);
    const star_positions subject_pattern_real = first_stars(subject_stars.all, subject_stars.pattern.count);
    const std::vector<match_stars> match_pairs = stars_of_matches(*matches, *template_catalogue, *subject_catalogue);
    const star_positions scoring_stars = first_stars(subject_stars.all, HYPOTHESIS_STARS);
    auto agree = [&](const orientation& o, const star_positions& subject, double r) {
        return orientation_agree(o, template_stars.all, template_grid, template_stars.width, template_stars.height,
                                 subject, subject_stars.width, subject_stars.height, r);
    };

    // Each triangle match is a hypothesis: the orientation of its three
    // pairs. The one that brings most stars together wins.
    orientation start;
    start.mirrored = mirrored;
    orientation best_hypothesis = start;
    int best_score = -1;
    for (const match_stars& pairs : match_pairs) {
        const orientation hypothesis = orientation_least_squares(template_pattern, subject_pattern_real,
                                                                 pairs.template_star, pairs.subject_star, start);
        const int score = orientation_count_agreeing(hypothesis, template_grid, scoring_stars, wide_radius);
        if (score > best_score) {
            best_score = score;
            best_hypothesis = hypothesis;
            // Most stars agree: no other triangle can do much better.
            if (score >= HYPOTHESIS_SURE_SHARE * scoring_stars.size()) break;
        }
    }

    // The simplex fit with its outlier rejection, on the triangle matches
    // that agree with the winning hypothesis.
    triplet_match_list agreeing;
    for (int m = 0; m < matches->count; ++m) {
        const match_stars& pairs = match_pairs[m];
        bool fits = true;
        for (int k = 0; k < 3 && fits; ++k) {
            const auto [xt, yt] = template_point_of(best_hypothesis, {subject_pattern_real.x[pairs.subject_star[k]],
                                                                      subject_pattern_real.y[pairs.subject_star[k]]});
            fits = std::hypot(xt - template_pattern.x[pairs.template_star[k]],
                              yt - template_pattern.y[pairs.template_star[k]]) <= wide_radius;
        }
        if (!fits) continue;
        agreeing.bin.push_back(matches->bin[m]);
        agreeing.template_index.push_back(matches->template_index[m]);
        agreeing.subject_index.push_back(matches->subject_index[m]);
        ++agreeing.count;
    }
    orientation base = best_hypothesis;
    if (agreeing.count > 0) {
        alignment_fit(agreeing, status);
        orientation simplex = orientation_fit(agreeing, *template_catalogue, *subject_catalogue,
                                              template_stars.pattern, subject_pattern, star_verbose);
        simplex.mirrored = mirrored;
        // The simplex stops at 0.2 pixel; it is kept when it brings at least
        // as many stars together as the hypothesis did.
        if (agree(simplex, subject_stars.all, wide_radius).confirmed >=
            agree(best_hypothesis, subject_stars.all, wide_radius).confirmed)
            base = simplex;
    }

    // Least squares on every star that agrees, first within the wide radius
    // and then within the confirmation radius; the last round leaves out
    // pairs far out of line with the rest.
    for (int round = 0; round < REFINE_ROUNDS; ++round) {
        const orientation_agreement agreement = agree(base, subject_stars.all, round == 0 ? wide_radius : radius);
        std::vector<int> template_star = agreement.template_star, subject_star = agreement.subject_star;
        if (round == REFINE_ROUNDS - 1 && agreement.confirmed > MIN_CONFIRMED) {
            std::vector<int> kept_template, kept_subject;
            for (std::size_t k = 0; k < subject_star.size(); ++k) {
                if (agreement.distance[k] <= CLIP_RMS * agreement.rms) {
                    kept_template.push_back(template_star[k]);
                    kept_subject.push_back(subject_star[k]);
                }
            }
            if (static_cast<int>(kept_subject.size()) >= MIN_CONFIRMED) {
                template_star.swap(kept_template);
                subject_star.swap(kept_subject);
            }
        }
        base = orientation_least_squares(template_stars.all, subject_stars.all, template_star, subject_star, base);
    }

    const orientation_agreement final_agreement = agree(base, subject_stars.all, radius);
    result.fit = base;
    result.quality.confirmed = final_agreement.confirmed;
    result.quality.compared = final_agreement.compared;
    result.quality.rms = final_agreement.rms;
    result.verdict = agreement_judge(final_agreement, template_stars.all.size(), template_stars.width,
                                     template_stars.height, radius);
    return result;
}

alignment_attempt_result alignment_attempt_either_way(const alignment_stars& template_stars,
                                                      const alignment_stars& subject_stars, bool star_verbose) {
    alignment_attempt_result as_is = alignment_attempt(template_stars, subject_stars, false, star_verbose);
    if (as_is.confirmed()) return as_is;
    alignment_attempt_result mirrored = alignment_attempt(template_stars, subject_stars, true, star_verbose);
    if (mirrored.confirmed() || (!as_is.matched && mirrored.matched)) return mirrored;
    return as_is;
}
