// SPDX-License-Identifier: GPL-3.0-or-later
// One attempt at aligning two star fields: match, fit, check, refine.
#include "align/alignment_attempt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "align/shape_chance.h"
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

namespace {

// Coefficients of a model: the least a model can be fitted on is three stars
// for each.
int coefficients(transform_model model) {
    switch (model) {
    case transform_model::similarity:
        return 4;
    case transform_model::affine:
        return 6;
    case transform_model::poly2:
        return 12;
    default:
        return 3;
    }
}

// A higher model is taken when the stars need it: on the pairs it confirms,
// the lower model's least squares leaves a residual larger by far more than
// the extra coefficients explain (an F ratio above this), and the two differ
// by more than this somewhere in the subject's frame.
constexpr double MIN_MODEL_F = 25.0;
constexpr double MIN_MODEL_SHIFT = 0.25;  // pixels
// Triangles of images of another pixel scale: sizes from a quarter to four
// times, with room for the error of a short side.
constexpr magnification_range ANY_SCALE{0.2, 5.0};
// The scale search also matches the brightest stars of parts of each frame
// against the whole other frame: halves and quarters of its width and height,
// overlapping by half, where the other image covers only part of this one.
constexpr int TILE_LEVELS[] = {2, 4};

// What the alignment of one attempt's stars gives, and its agreement.
struct fitted_transform {
    orientation transform;
    orientation_agreement agreement;
};

// The pieces of an attempt that every step reads.
struct attempt_context {
    const alignment_stars& template_stars;
    const alignment_stars& subject_stars;
    double radius;
    star_grid template_grid;
    orientation_agreement agree(const orientation& o, const star_positions& subject, double r) const {
        return orientation_agree(o, template_stars.all, template_grid, template_stars.width, template_stars.height,
                                 subject, subject_stars.width, subject_stars.height, r);
    }
};

// Least squares on every star that agrees, first within the wide radius and
// then within the confirmation radius; the last round leaves out pairs far
// out of line with the rest. The base's model is the one fitted.
fitted_transform refined(const attempt_context& context, orientation base) {
    const double radius = context.radius;
    const double wide_radius = HYPOTHESIS_RADIUS_SHARE * radius;
    for (int round = 0; round < REFINE_ROUNDS; ++round) {
        const orientation_agreement agreement =
            context.agree(base, context.subject_stars.all, round == 0 ? wide_radius : radius);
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
        base = orientation_least_squares(context.template_stars.all, context.subject_stars.all, template_star,
                                         subject_star, base);
    }
    return {base, context.agree(base, context.subject_stars.all, radius)};
}

// The transform as the next model up, as a start for its least squares.
orientation as_model(const orientation& o, transform_model model) {
    if (model == transform_model::affine) return affine_transform(forward_linear(o), o.x_offset, o.y_offset, o.mirrored);
    if (model == transform_model::poly2)
        return poly2_transform(forward_linear(o), o.quadratic, o.x_offset, o.y_offset, o.mirrored);
    orientation raised = o;
    raised.model = model;
    return raised;
}

}  // namespace

double largest_difference(const orientation& a, const orientation& b, int width, int height) {
    double largest = 0.0;
    for (const pixel_point corner : {pixel_point{0.0, 0.0}, pixel_point{width - 1.0, 0.0},
                                     pixel_point{0.0, height - 1.0}, pixel_point{width - 1.0, height - 1.0}}) {
        const pixel_point p = template_point_of(a, corner), q = template_point_of(b, corner);
        largest = std::max(largest, std::hypot(p.x - q.x, p.y - q.y));
    }
    return largest;
}

namespace {

// Whether the stars need the higher fit over the lower (see MIN_MODEL_F).
bool stars_need(const attempt_context& context, const fitted_transform& lower, const fitted_transform& higher) {
    const orientation_agreement& a = higher.agreement;
    const int n = a.confirmed;
    const int k_high = coefficients(higher.transform.model), k_low = coefficients(lower.transform.model);
    if (n < 3 * k_high) return false;
    // The lower model fitted on the higher one's pairs.
    const orientation low = orientation_least_squares(context.template_stars.all, context.subject_stars.all,
                                                      a.template_star, a.subject_star, lower.transform);
    const transform_frame low_map = transform_frame_of(low);
    double s_high = 0.0, s_low = 0.0;
    for (int k = 0; k < n; ++k) {
        s_high += a.distance[k] * a.distance[k];
        const int i = a.subject_star[k], j = a.template_star[k];
        const pixel_point at = low_map.to_template({context.subject_stars.all.x[i], context.subject_stars.all.y[i]});
        const double dx = at.x - context.template_stars.all.x[j], dy = at.y - context.template_stars.all.y[j];
        s_low += dx * dx + dy * dy;
    }
    // Two equations a star: 2n residuals.
    const double f = ((s_low - s_high) / (k_high - k_low)) / (std::max(s_high, 1e-12) / (2.0 * n - k_high));
    return f > MIN_MODEL_F &&
           largest_difference(low, higher.transform, context.subject_stars.width, context.subject_stars.height) >
               MIN_MODEL_SHIFT;
}

// The least model the stars need, from the fit given upward: similarity,
// affine, then poly2, each refined from the best so far and taken when the
// stars need it over that one (an optical distortion may leave a scale
// nothing to gain and still need the higher models). A model needs three
// stars for each of its terms, so few stars never take poly2's twelve.
fitted_transform least_needed_model(const attempt_context& context, fitted_transform fit) {
    for (const transform_model model : {transform_model::similarity, transform_model::affine, transform_model::poly2}) {
        if (coefficients(model) <= coefficients(fit.transform.model)) continue;
        // Cheap to rule out before its refinement: too few stars for poly2.
        if (model == transform_model::poly2 && fit.agreement.confirmed < 3 * coefficients(model)) continue;
        const fitted_transform higher = refined(context, as_model(fit.transform, model));
        if (stars_need(context, fit, higher)) fit = higher;
    }
    return fit;
}

// The search at any scale fits a similarity; when its scale is one the stars
// do not need (a rigid fit from it brings the stars together as well, by the
// same test that raises a model), the rigid fit is the one kept. A scale
// fitted on a few noisy stars of a small part of the frame turns the frame
// about them and puts its corners pixels off.
fitted_transform least_model_of(const attempt_context& context, const fitted_transform& similarity) {
    // The rigid start: fitted on the pairs the similarity brings together,
    // so that it holds where the stars are.
    orientation start = similarity.transform;
    start.model = transform_model::rigid;
    start.scale = 1.0;
    const orientation_agreement& a = similarity.agreement;
    if (a.confirmed < MIN_CONFIRMED) return similarity;
    start = orientation_least_squares(context.template_stars.all, context.subject_stars.all, a.template_star,
                                      a.subject_star, start);
    const fitted_transform rigid = refined(context, start);
    if (rigid.agreement.confirmed < MIN_CONFIRMED) return similarity;
    return stars_need(context, rigid, similarity) ? similarity : rigid;
}

// How far off a star's centre may be: its width over its signal-to-noise,
// in its own image's pixels.
double centre_error(const alignment_stars& stars, int i) {
    const std::vector<double>& precision = stars.all.precision;
    if (i >= static_cast<int>(precision.size()) || !(precision[i] > 0.0)) return 0.0;
    return stars.star_width / precision[i];
}

// A few stars rule out chance only when every pair agrees within this many
// times the error its two centres leave.
constexpr double PAIR_ERRORS = 4.0;
// Nor beyond this, whatever the centres' errors: faint stars in a crowded
// field (a cluster's core) agree that loosely by the crowd, not by chance.
constexpr double MAX_SHAPE_TOLERANCE = 0.3;  // pixels

// Independent searches of an alignment: as it is and mirrored, each at the
// same scale and at any scale.
constexpr int SEARCH_FAMILIES = 4;

// The chance that the agreeing stars of a fit fit as closely as they do by
// accident (see shape_chance.h).
double chance_of_shape(const attempt_context& context, const fitted_transform& fit) {
    const orientation_agreement& a = fit.agreement;
    std::vector<double> pair_errors;
    for (int k = 0; k < a.confirmed; ++k) {
        const double et = centre_error(context.template_stars, a.template_star[k]);
        // The distances are in template pixels: a subject centre's error is
        // carried there by the scale (template pixels per subject pixel).
        const double es = centre_error(context.subject_stars, a.subject_star[k]) * transform_scale(fit.transform);
        pair_errors.push_back(std::hypot(et, es));
    }
    // The stars must agree within their centres' errors: a pair further off
    // than that is a wrong pairing or a distortion, and no chance computed
    // from a wider tolerance would tell it from a clustered field.
    for (int k = 0; k < a.confirmed; ++k)
        if (a.distance[k] > std::min(PAIR_ERRORS * pair_errors[k], MAX_SHAPE_TOLERANCE))
            return std::numeric_limits<double>::infinity();
    shape_match match;
    match.paired = a.confirmed;
    match.tolerance = shape_match_tolerance(a.distance, pair_errors);
    // The pool a chance pairing draws from: the stars of each list as
    // significant as the least significant one paired (the lists are best
    // first), so that a few bright stars are not diluted by faint noise.
    for (int k = 0; k < a.confirmed; ++k) {
        match.subject_stars = std::max(match.subject_stars, a.subject_star[k] + 1);
        match.template_stars = std::max(match.template_stars, a.template_star[k] + 1);
    }
    // The area the pool's template stars spread over, not the frame's: a
    // cluster's stars crowd a small part of it.
    double x0 = context.template_stars.width, y0 = context.template_stars.height, x1 = 0.0, y1 = 0.0;
    for (int j = 0; j < match.template_stars; ++j) {
        x0 = std::min(x0, context.template_stars.all.x[j]);
        x1 = std::max(x1, context.template_stars.all.x[j]);
        y0 = std::min(y0, context.template_stars.all.y[j]);
        y1 = std::max(y1, context.template_stars.all.y[j]);
    }
    match.template_width = std::max(1.0, x1 - x0);
    match.template_height = std::max(1.0, y1 - y0);
    match.model = fit.transform.model;
    match.hypotheses_families = SEARCH_FAMILIES;
    return shape_match_chance(match);
}

// The attempt's result for a fit: its quality and what the stars say of it.
// Too few stars to rule out chance by their count may still rule it out by
// their shape: a few stars whose every distance agrees within the centres'
// errors.
void judge(const attempt_context& context, const fitted_transform& fit, alignment_attempt_result& result) {
    result.fit = fit.transform;
    result.quality.confirmed = fit.agreement.confirmed;
    result.quality.compared = fit.agreement.compared;
    result.quality.rms = fit.agreement.rms;
    result.verdict = agreement_judge(fit.agreement, context.template_stars.all.size(), context.template_stars.width,
                                     context.template_stars.height, context.radius);
    if (result.verdict == agreement_verdict::too_few_stars && chance_of_shape(context, fit) < MAX_CHANCE)
        result.verdict = agreement_verdict::confirmed;
}

// A part of a frame's stars as a triangle pattern: the brightest
// pattern_count of those inside the rectangle, their peaks and centres, and
// where each is in the list of all stars.
struct sub_pattern {
    source_list pattern;
    std::vector<int> star;  // index into the image's list of all stars
};

sub_pattern pattern_inside(const alignment_stars& stars, double x0, double y0, double x1, double y1,
                           int pattern_count, bool mirrored) {
    sub_pattern part;
    std::vector<int> inside;
    for (int i = 0; i < stars.all.size() && static_cast<int>(inside.size()) < pattern_count; ++i) {
        const double x = stars.all.x[i], y = stars.all.y[i];
        if (x >= x0 && x < x1 && y >= y0 && y < y1) inside.push_back(i);
    }
    const int n = static_cast<int>(inside.size());
    part.pattern = source_list(n);
    part.pattern.count = n;
    part.pattern.centre_x.resize(n);
    part.pattern.centre_y.resize(n);
    for (int k = 0; k < n; ++k) {
        const double x = mirrored ? -stars.all.x[inside[k]] : stars.all.x[inside[k]];
        part.pattern.x[k] = static_cast<int>(std::lround(x));
        part.pattern.y[k] = static_cast<int>(std::lround(stars.all.y[inside[k]]));
        part.pattern.brightness[k] = n - k;
        part.pattern.centre_x[k] = x;
        part.pattern.centre_y[k] = stars.all.y[inside[k]];
    }
    part.star = std::move(inside);
    return part;
}

// The whole frame and its overlapping tiles, as patterns.
std::vector<sub_pattern> frame_patterns(const alignment_stars& stars, bool mirrored, bool tiles) {
    const int count = std::max(stars.pattern.count, 3);
    std::vector<sub_pattern> parts;
    parts.push_back(pattern_inside(stars, -1e300, -1e300, 1e300, 1e300, count, mirrored));
    if (!tiles) return parts;
    for (const int level : TILE_LEVELS) {
        const double w = static_cast<double>(stars.width) / level, h = static_cast<double>(stars.height) / level;
        for (int ty = 0; ty < 2 * level - 1; ++ty)
            for (int tx = 0; tx < 2 * level - 1; ++tx) {
                sub_pattern part =
                    pattern_inside(stars, tx * w / 2, ty * h / 2, tx * w / 2 + w, ty * h / 2 + h, count, mirrored);
                if (part.pattern.count >= 3) parts.push_back(std::move(part));
            }
    }
    return parts;
}

// The search for an alignment at any pixel scale: triangles matched by shape
// alone, between the whole frames and between each frame's tiles and the
// other whole frame, each match the similarity of its three stars; the one
// that brings most stars together is refined as a similarity.
bool scale_search(const attempt_context& context, bool mirrored, bool star_verbose, fitted_transform& found,
                  int& match_count) {
    const std::vector<sub_pattern> template_parts = frame_patterns(context.template_stars, false, true);
    const std::vector<sub_pattern> subject_parts = frame_patterns(context.subject_stars, mirrored, true);
    const star_positions scoring_stars = first_stars(context.subject_stars.all, HYPOTHESIS_STARS);
    const double wide_radius = HYPOTHESIS_RADIUS_SHARE * context.radius;
    orientation start;
    start.mirrored = mirrored;
    start.model = transform_model::similarity;
    orientation best = start;
    // Hypotheses of different scales land different numbers of the scoring
    // stars on the template, so they are ranked by how unlikely their
    // agreement is by chance: a hypothesis that shrinks the subject onto the
    // template brings a few of its many stars near a template star anyway,
    // while at a large scale the few that land must nearly all agree.
    const double template_area =
        std::max(1.0, static_cast<double>(context.template_stars.width) * context.template_stars.height);
    const double chance_per_star =
        std::min(1.0, context.template_stars.all.size() * PI * wide_radius * wide_radius / template_area);
    double best_score = -1.0;
    const image_record no_image;
    auto search = [&](const sub_pattern& t, const sub_pattern& s) {
        int status = 0;
        triplet_catalogue_ptr template_catalogue = triplets_build(no_image, t.pattern, t.pattern.count, status);
        triplet_catalogue_ptr subject_catalogue = triplets_build(no_image, s.pattern, s.pattern.count, status);
        if (!template_catalogue || !subject_catalogue) return;
        triplet_match_list_ptr matches = triplets_match_all(*template_catalogue, *subject_catalogue, t.pattern,
                                                            s.pattern, star_verbose, ANY_SCALE);
        match_count += matches->count;
        for (const match_stars& pairs : stars_of_matches(*matches, *template_catalogue, *subject_catalogue)) {
            std::vector<int> template_star, subject_star;
            for (int k = 0; k < 3; ++k) {
                template_star.push_back(t.star[pairs.template_star[k]]);
                subject_star.push_back(s.star[pairs.subject_star[k]]);
            }
            const orientation hypothesis = orientation_least_squares(
                context.template_stars.all, context.subject_stars.all, template_star, subject_star, start);
            const double scale = hypothesis.scale;
            if (!(scale >= 1.0 / ANY_SCALE.high && scale <= 1.0 / ANY_SCALE.low)) continue;
            const landing_count count =
                orientation_count_landing(hypothesis, context.template_grid, context.template_stars.width,
                                          context.template_stars.height, scoring_stars, wide_radius);
            const double score = -std::log(poisson_tail(count.agreeing, count.landed * chance_per_star));
            if (count.agreeing > 0 && score > best_score) {
                best_score = score;
                best = hypothesis;
            }
        }
    };
    search(template_parts[0], subject_parts[0]);
    for (std::size_t i = 1; i < template_parts.size(); ++i) search(template_parts[i], subject_parts[0]);
    for (std::size_t i = 1; i < subject_parts.size(); ++i) search(template_parts[0], subject_parts[i]);
    if (best_score < 0.0) return false;
    found = refined(context, best);
    return true;
}

}  // namespace

alignment_attempt_result alignment_attempt(const alignment_stars& template_stars,
                                           const alignment_stars& subject_stars, bool mirrored, bool star_verbose) {
    return alignment_attempt(template_stars, subject_stars, mirrored, false, star_verbose);
}

alignment_attempt_result alignment_attempt(const alignment_stars& template_stars,
                                           const alignment_stars& subject_stars, bool mirrored, bool any_scale,
                                           bool star_verbose) {
    alignment_attempt_result result;
    result.fit.mirrored = mirrored;
    const double radius = confirmation_radius(template_stars, subject_stars);
    const attempt_context context{template_stars, subject_stars, radius, star_grid(template_stars.all, radius)};

    if (any_scale) {
        fitted_transform found;
        int match_count = 0;
        result.matched = scale_search(context, mirrored, star_verbose, found, match_count);
        result.quality.matches = match_count;
        if (!result.matched) return result;
        judge(context, found, result);
        if (result.confirmed()) judge(context, least_needed_model(context, least_model_of(context, found)), result);
        return result;
    }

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

    const double wide_radius = HYPOTHESIS_RADIUS_SHARE * radius;
    const star_grid& template_grid = context.template_grid;
    // The pattern stars lead the lists of all stars. The subject's are taken
    // as they are: the transform mirrors them itself.
    const star_positions template_pattern = first_stars(template_stars.all, template_stars.pattern.count);
    const star_positions subject_pattern_real = first_stars(subject_stars.all, subject_stars.pattern.count);
    const std::vector<match_stars> match_pairs = stars_of_matches(*matches, *template_catalogue, *subject_catalogue);
    const star_positions scoring_stars = first_stars(subject_stars.all, HYPOTHESIS_STARS);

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
        if (context.agree(simplex, subject_stars.all, wide_radius).confirmed >=
            context.agree(best_hypothesis, subject_stars.all, wide_radius).confirmed)
            base = simplex;
    }

    const fitted_transform rigid = refined(context, base);
    judge(context, rigid, result);
    // A rigid fit that most stars bear out, or that scatters as a scale or
    // a distortion makes it, is raised to the model the stars need.
    if (result.confirmed() || result.verdict == agreement_verdict::scattered) {
        const fitted_transform needed = least_needed_model(context, rigid);
        if (needed.transform.model != transform_model::rigid) {
            alignment_attempt_result raised = result;
            judge(context, needed, raised);
            if (raised.confirmed()) result = raised;
        }
    }
    return result;
}

alignment_attempt_result alignment_attempt_either_way(const alignment_stars& template_stars,
                                                      const alignment_stars& subject_stars, bool star_verbose) {
    alignment_attempt_result as_is = alignment_attempt(template_stars, subject_stars, false, star_verbose);
    if (as_is.confirmed()) return as_is;
    alignment_attempt_result mirrored = alignment_attempt(template_stars, subject_stars, true, star_verbose);
    if (mirrored.confirmed()) return mirrored;
    // Images of another pixel scale: triangles matched by shape alone.
    for (const bool flip : {false, true}) {
        alignment_attempt_result scaled = alignment_attempt(template_stars, subject_stars, flip, true, star_verbose);
        if (scaled.confirmed()) return scaled;
    }
    if (!as_is.matched && mirrored.matched) return mirrored;
    return as_is;
}

alignment_attempt_result alignment_attempt_from(const alignment_stars& template_stars,
                                                const alignment_stars& subject_stars, const orientation& start) {
    alignment_attempt_result result;
    const double radius = confirmation_radius(template_stars, subject_stars);
    const attempt_context context{template_stars, subject_stars, radius, star_grid(template_stars.all, radius)};
    result.matched = true;
    judge(context, refined(context, start), result);
    return result;
}
