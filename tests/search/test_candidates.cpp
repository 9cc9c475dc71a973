// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate search on differences made by hand: sources found where they
// were put with their flux, each cut with its own reason, faded stars in
// their own list, sources on a galaxy kept, pure noise nearly silent, and the
// same lists on any number of threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "difference_fixture.h"
#include "platform/parallel_blocks.h"
#include "search/candidates.h"
#include "support/tan_wcs.h"

using namespace difference_fixture;

namespace {

constexpr double SIGMA = 1.5;  // PSF sigma of every fixture
constexpr double NOISE = 10.0;

struct frame {
    psf_matched_difference difference;
    image_record subject;
    image_record aligned_template;
};

frame noise_frame(int width, int height, std::uint32_t seed) {
    return {noise_difference(width, height, SIGMA, NOISE, seed), flat_image(width, height), flat_image(width, height)};
}

candidate_list search(frame& f, const std::vector<star_position>& stars = {}, const candidate_settings& settings = {}) {
    compute_significance(f.difference);
    return find_candidates(f.difference, f.subject, f.aligned_template, stars, nullptr, settings);
}

// The entries of a list within reach of (x, y).
std::vector<candidate> near(const std::vector<candidate>& list, double x, double y, double reach = 4.0) {
    std::vector<candidate> out;
    for (const candidate& c : list)
        if (std::hypot(c.x - x, c.y - y) <= reach) out.push_back(c);
    return out;
}

}  // namespace

namespace {

// The fitted flux's error for a point source on noise of the given level.
double point_flux_error(double noise) { return noise * std::sqrt(4 * PI) * SIGMA; }

}  // namespace

// On a difference without noise the centre and flux come back exactly, at
// any sub-pixel place; with noise within 0.2 px and within three errors, the
// error being what the noise sets (plus the local background's share).
TEST(Candidates, an_injected_source_is_found_at_its_place_with_its_flux) {
    struct source {
        double x, y, snr;
    };
    const std::vector<source> sources = {
        {200.0, 200.0, 40}, {400.3, 220.7, 60}, {600.5, 610.5, 45}, {150.8, 700.25, 100}, {650.15, 140.9, 50}};
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "with noise" : "without noise");
        frame f = noise_frame(800, 800, 3);
        if (!noisy) std::fill(f.difference.difference.begin(), f.difference.difference.end(), 0.0f);
        for (const source& s : sources) add_point_source(f.difference, s.x, s.y, flux_for_snr(s.snr, NOISE, SIGMA));
        const std::vector<star_position> stars = {{205.0, 204.0}};
        const candidate_list list = search(f, stars);
        EXPECT_TRUE(list.refused.empty());
        EXPECT_EQ(list.kept.size(), sources.size());
        for (const source& s : sources) {
            SCOPED_TRACE(testing::Message() << "source at " << s.x << ", " << s.y);
            const std::vector<candidate> found = near(list.kept, s.x, s.y);
            ASSERT_EQ(found.size(), 1u);
            const candidate& c = found[0];
            const double flux = flux_for_snr(s.snr, NOISE, SIGMA);
            EXPECT_NEAR(c.x, s.x, noisy ? 0.2 : 0.05);
            EXPECT_NEAR(c.y, s.y, noisy ? 0.2 : 0.05);
            EXPECT_NEAR(c.flux, flux, noisy ? 3 * c.flux_err : 0.01 * flux);
            EXPECT_GE(c.flux_err, point_flux_error(NOISE));
            EXPECT_LE(c.flux_err, 1.25 * point_flux_error(NOISE));
            EXPECT_NEAR(c.snr, c.flux / c.flux_err, 1e-9);
            EXPECT_NEAR(c.fwhm, FWHM_PER_SIGMA * SIGMA, noisy ? 0.6 : 0.1);
            EXPECT_LT(c.elongation, noisy ? 1.4 : 1.05);
            EXPECT_LT(c.negative_fraction, 0.3);
            EXPECT_FALSE(c.dipole);
            EXPECT_TRUE(c.reason.empty());
            EXPECT_EQ(c.bad_pixel_distance, std::numeric_limits<double>::infinity());
            EXPECT_DOUBLE_EQ(c.edge_distance, std::min(std::min(c.x, c.y), std::min(799 - c.x, 799 - c.y)));
            EXPECT_NEAR(c.template_star_distance, std::hypot(c.x - 205.0, c.y - 204.0), 1e-9);
            EXPECT_FALSE(c.sky.has_value());
        }
        // Ranked by score: the ranks count up along the list and the score falls.
        for (std::size_t i = 0; i < list.kept.size(); ++i) {
            EXPECT_EQ(list.kept[i].rank, static_cast<int>(i) + 1);
            if (i > 0) { EXPECT_LE(list.kept[i].score, list.kept[i - 1].score); }
        }
        EXPECT_NEAR(list.kept[0].x, 150.8, 0.2);  // the brightest
    }
}

// Each defect, alone on a noise frame at (128, 128), gives exactly its reason
// and is never kept; a faded star goes to its own list.
TEST(Candidates, each_cut_leaves_out_its_defect_with_its_reason) {
    constexpr double X = 128, Y = 128;
    const double bright = flux_for_snr(30, NOISE, SIGMA);
    struct cut_case {
        const char* name;
        std::function<void(frame&)> make;
        const char* reason;  // the start of the reason; null: the faded list
    };
    const std::vector<cut_case> cases = {
        {"hot pixel in the subject", [](frame& f) { f.difference.difference[index(f.difference, X, Y)] += 40 * NOISE; },
         "narrower than the PSF"},
        {"faint hot pixel, just above the threshold",
         [](frame& f) { f.difference.difference[index(f.difference, X, Y)] += 18 * NOISE; }, "narrower than the PSF"},
        {"hot pixel in the template", [](frame& f) { f.difference.difference[index(f.difference, X, Y)] -= 40 * NOISE; },
         "narrower than the PSF"},
        {"cosmic ray, a short sharp track",
         [](frame& f) {
             const int track[4][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}};
             const double height[4] = {40, 30, 25, 15};
             for (int i = 0; i < 4; ++i)
                 f.difference.difference[index(f.difference, X + track[i][0], Y + track[i][1])] += height[i] * NOISE;
         },
         "narrower than the PSF"},
        {"cosmic ray, a flat 3 x 3 block: as wide as the PSF's core, of another shape",
         [](frame& f) {
             for (int y = -1; y <= 1; ++y)
                 for (int x = -1; x <= 1; ++x) f.difference.difference[index(f.difference, X + x, Y + y)] += 12 * NOISE;
         },
         "unlike the PSF"},
        {"dipole of a star misaligned by 0.6 px",
         [](frame& f) {
             const double star = flux_for_snr(120, NOISE, SIGMA);
             add_point_source(f.difference, X + 0.3, Y, star);
             add_point_source(f.difference, X - 0.3, Y, -star);
         },
         "a dipole"},
        {"dipole of a moving object",
         [&](frame& f) {
             add_point_source(f.difference, X + 3, Y + 1, bright);
             add_point_source(f.difference, X - 3, Y - 1, -bright);
         },
         "a dipole"},
        {"at the frame's edge", [&](frame& f) { add_point_source(f.difference, 4.2, Y, bright); },
         "at the frame's edge"},
        {"next to a saturated star of the subject",
         [&](frame& f) {
             add_point_source(f.difference, X, Y, bright);
             for (int y = -1; y <= 1; ++y)
                 for (int x = 6; x <= 8; ++x) {
                     f.subject.at(X + x, Y + y) = PIXEL_VALID_MAX;
                     mask_pixel(f.difference, X + x, Y + y);
                 }
         },
         "next to saturated or blank pixels"},
        {"next to where the template has no data",
         [&](frame& f) {
             add_point_source(f.difference, X, Y, bright);
             for (int y = 0; y < f.difference.height; ++y)
                 for (int x = X + 7; x < f.difference.width; ++x) {
                     f.aligned_template.at(x, y) = BLANK_VALUE;
                     mask_pixel(f.difference, x, y);
                 }
         },
         "next to saturated or blank pixels"},
        {"elongated", [&](frame& f) { add_source(f.difference, X, Y, flux_for_snr(40, NOISE, SIGMA), 3.5, 1.3); },
         "elongated"},
        {"much wider than the PSF", [&](frame& f) { add_source(f.difference, X, Y, flux_for_snr(40, NOISE, SIGMA), 4.0, 4.0); },
         "much wider than the PSF"},
        {"mostly negative: a peak in a frame of over-subtracted pixels",
         [&](frame& f) {
             add_point_source(f.difference, X, Y, flux_for_snr(12, NOISE, SIGMA));
             for (int y = -2; y <= 2; ++y)
                 for (int x = -2; x <= 2; ++x)
                     if (std::max(std::abs(x), std::abs(y)) == 2)
                         f.difference.difference[index(f.difference, X + x, Y + y)] -= 3 * NOISE;
         },
         "mostly negative"},
        {"a star that faded", [&](frame& f) { add_point_source(f.difference, X, Y, -bright); }, nullptr},
    };
    for (const cut_case& test : cases) {
        SCOPED_TRACE(test.name);
        frame f = noise_frame(256, 256, 21);
        test.make(f);
        const candidate_list list = search(f);
        const double reach = 5;  // every defect lies within this of (X, Y), or of the edge case's source
        const double x = std::string(test.name) == "at the frame's edge" ? 4.2 : X;
        EXPECT_TRUE(near(list.kept, x, Y, reach).empty());
        const std::vector<candidate> rejected = near(list.rejected, x, Y, reach);
        const std::vector<candidate> faded = near(list.faded, x, Y, reach);
        if (test.reason == nullptr) {
            EXPECT_TRUE(rejected.empty());
            ASSERT_EQ(faded.size(), 1u);
            EXPECT_LT(faded[0].flux, 0);
            EXPECT_LT(faded[0].snr, -10);
            EXPECT_GT(faded[0].negative_fraction, 0.6);
            EXPECT_TRUE(faded[0].reason.empty());
        } else {
            EXPECT_TRUE(faded.empty());
            ASSERT_FALSE(rejected.empty());
            for (const candidate& c : rejected) { EXPECT_EQ(c.reason.rfind(test.reason, 0), 0u) << c.reason; }
        }
        // Nothing else on the frame: the noise gives no candidate.
        EXPECT_TRUE(list.kept.empty());
    }
}

// A star whose PSF was not matched (the subject's 20% wider) leaves a
// negative core in a positive ring: the ring's arcs are no candidates.
TEST(Candidates, the_ring_of_an_unmatched_star_gives_no_candidate) {
    frame f = noise_frame(256, 256, 23);
    const double star = flux_for_snr(800, NOISE, SIGMA);
    add_source(f.difference, 128.3, 127.6, star, 1.2 * SIGMA, 1.2 * SIGMA);
    add_source(f.difference, 128.3, 127.6, -star, SIGMA, SIGMA);
    const candidate_list list = search(f, {{128.3, 127.6}});
    EXPECT_TRUE(list.kept.empty());
    int arcs = 0;
    for (const candidate& c : near(list.rejected, 128.3, 127.6, 8)) {
        if (c.significance < 0) continue;  // the core
        ++arcs;
        EXPECT_EQ(c.reason, "light of both signs about it: the residual of a star, not a point source");
    }
    EXPECT_GE(arcs, 2);
}

// A peak beside a template star is the star's wing residual only when it
// holds a tiny share of the star's light; a source of a few per cent of a
// neighbouring star's light, beside a star of unknown light or beyond the
// wings' reach is a new source and kept. The template's light is converted
// by the difference's scale.
TEST(Candidates, a_faint_peak_in_a_bright_stars_wings_is_left_out_a_source_beside_a_star_kept) {
    constexpr double X = 128.4, Y = 127.7;
    const double flux = flux_for_snr(12, NOISE, SIGMA);
    struct wing_case {
        const char* name;
        star_position star;
        double scale;
        bool kept;
    };
    const std::vector<wing_case> cases = {
        {"0.5% of a star 6 px away: its wing", {X + 6, Y, 200 * flux}, 1.0, false},
        {"0.5% of a star 6 px away once scaled into the subject's units", {X + 6, Y, 50 * flux}, 4.0, false},
        {"4% of a star 6 px away: a source beside it", {X + 6, Y - 1, 25 * flux}, 1.0, true},
        {"0.5% of a star 6 px away in the template's units, 4% in the subject's", {X + 6, Y, 200 * flux}, 0.125, true},
        {"a star of unknown light 6 px away", {X - 4, Y + 4, 0.0}, 1.0, true},
        {"a bright star beyond the wings' reach", {X + 20, Y, 200 * flux}, 1.0, true},
    };
    for (const wing_case& test : cases) {
        SCOPED_TRACE(test.name);
        frame f = noise_frame(256, 256, 29);
        f.difference.scale = test.scale;
        add_point_source(f.difference, X, Y, flux);
        const candidate_list list = search(f, {test.star});
        const std::vector<candidate> kept = near(list.kept, X, Y), rejected = near(list.rejected, X, Y);
        if (test.kept) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_TRUE(rejected.empty());
        } else {
            EXPECT_TRUE(kept.empty());
            ASSERT_EQ(rejected.size(), 1u);
            EXPECT_EQ(rejected[0].reason.rfind("in a bright template star's wings", 0), 0u) << rejected[0].reason;
            EXPECT_NEAR(rejected[0].star_wing_share, 0.005, 0.002);
        }
    }
}

// A supernova sits on its galaxy's light: there the difference's noise is
// several times the sky's, a residual of the galaxy remains (a broad hump of
// one noise level, itself left out as no point source), and the template
// lists the galaxy's core as a star. None of that may cost the supernova its
// place or its flux.
TEST(Candidates, a_source_on_a_galaxy_survives_the_cuts) {
    constexpr double GX = 300, GY = 300, SCALE = 25;
    frame f = noise_frame(600, 600, 5);
    psf_matched_difference& d = f.difference;
    std::mt19937 generator(17);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const double profile = std::exp(-0.5 * (std::pow(x - GX, 2) + std::pow(y - GY, 2)) / (SCALE * SCALE));
            const double noise = NOISE * std::sqrt(1 + 24 * profile);  // the galaxy's photon noise
            d.noise.set(index(d, x, y), static_cast<float>(noise));
            d.difference[index(d, x, y)] = static_cast<float>(noise * normal(generator) + noise * profile);
            f.subject.at(x, y) = static_cast<std::int32_t>(1000 + 20000 * profile);
            f.aligned_template.at(x, y) = f.subject.at(x, y);
        }
    }
    const double sx = GX + 6.3, sy = GY + 3.4;
    const double local_noise = NOISE * std::sqrt(1 + 24 * std::exp(-0.5 * (6.3 * 6.3 + 3.4 * 3.4) / (SCALE * SCALE)));
    const double flux = flux_for_snr(15, local_noise, SIGMA);
    add_point_source(d, sx, sy, flux);
    const std::vector<star_position> stars = {{GX, GY}, {100, 500}};
    const candidate_list list = search(f, stars);
    ASSERT_EQ(list.kept.size(), 1u);
    const candidate& c = list.kept[0];
    EXPECT_NEAR(c.x, sx, 0.3);
    EXPECT_NEAR(c.y, sy, 0.3);
    EXPECT_NEAR(c.template_star_distance, std::hypot(6.3, 3.4), 0.3);
    EXPECT_NEAR(c.flux, flux, 3 * c.flux_err);
    EXPECT_TRUE(list.faded.empty());
}

// Faint real sources must get through: at S/N 7 nearly all of a grid of them
// is kept (some fall below the threshold of 5 by their noise), and the frame
// around them yields no false candidate.
TEST(Candidates, faint_sources_are_kept) {
    frame f = noise_frame(1024, 1024, 7);
    std::vector<std::array<double, 2>> truth;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) truth.push_back({60 + i * 95 + 0.1 * i, 60 + j * 95 + 0.07 * j});
    for (const auto& t : truth) add_point_source(f.difference, t[0], t[1], flux_for_snr(7, NOISE, SIGMA));
    const candidate_list list = search(f);
    int kept = 0, rejected = 0;
    double pulls = 0;  // squared (measured - true flux) / error
    for (const auto& t : truth) {
        const std::vector<candidate> found = near(list.kept, t[0], t[1]);
        rejected += near(list.rejected, t[0], t[1]).empty() ? 0 : 1;
        if (found.empty()) continue;
        ++kept;
        pulls += std::pow((found[0].flux - flux_for_snr(7, NOISE, SIGMA)) / found[0].flux_err, 2);
    }
    EXPECT_GE(kept, 90);
    // The errors say how far the fluxes scatter (those picked at the
    // threshold lean a little high).
    EXPECT_GT(std::sqrt(pulls / kept), 0.75);
    EXPECT_LT(std::sqrt(pulls / kept), 1.3);
    EXPECT_LE(rejected, 3);
    EXPECT_LE(static_cast<int>(list.kept.size()) - kept, 2);
}

// Where the subtraction left the sky low (here by two deviations of the
// significance), faint sources are counted from that sky and not from zero:
// at S/N 7 nearly all are kept, as on a sky left at zero, where from zero
// half would fall below the threshold; and the sky's noise gives no more
// false candidates than it does at zero.
TEST(Candidates, faint_sources_on_sky_left_low_are_kept) {
    frame f = noise_frame(1024, 1024, 7);
    // A constant c has the significance c sqrt(4 pi) sigma / noise.
    const double offset = -2.0 * NOISE / (std::sqrt(4 * PI) * SIGMA);
    for (float& v : f.difference.difference) v += static_cast<float>(offset);
    std::vector<std::array<double, 2>> truth;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) truth.push_back({60 + i * 95 + 0.1 * i, 60 + j * 95 + 0.07 * j});
    for (const auto& t : truth) add_point_source(f.difference, t[0], t[1], flux_for_snr(7, NOISE, SIGMA));
    const candidate_list list = search(f);
    int kept = 0;
    for (const auto& t : truth) kept += near(list.kept, t[0], t[1]).empty() ? 0 : 1;
    EXPECT_GE(kept, 90);
    EXPECT_LE(static_cast<int>(list.kept.size()) - kept, 2);
    EXPECT_TRUE(list.faded.empty()) << "the low sky is no faded star";
}

// Pure noise at threshold 5 over 2048 x 2048 gives at most a handful of peaks
// of either sign (a Gaussian field smoothed by the PSF expects about one).
TEST(Candidates, pure_noise_gives_at_most_a_handful_of_peaks) {
    frame f = noise_frame(2048, 2048, 11);
    const candidate_list list = search(f);
    EXPECT_LE(list.kept.size() + list.rejected.size() + list.faded.size(), 5u);
}

// One thread and several give the same lists, field for field.
TEST(Candidates, one_and_several_threads_give_the_same_lists) {
    frame f = noise_frame(1024, 1024, 9);
    for (int i = 0; i < 60; ++i) {
        const double x = 40 + (i * 173) % 940 + 0.37 * (i % 3), y = 40 + (i * 311) % 940 + 0.21 * (i % 5);
        add_point_source(f.difference, x, y, flux_for_snr(5 + i % 20, NOISE, SIGMA) * (i % 7 == 0 ? -1 : 1));
        if (i % 5 == 0) f.difference.difference[index(f.difference, (int)x + 20, (int)y)] += 50 * NOISE;
    }
    compute_significance(f.difference);
    const std::vector<star_position> stars = {{500, 500}, {100, 900}};
    const int threads = thread_count();
    set_thread_count(1);
    const candidate_list one = find_candidates(f.difference, f.subject, f.aligned_template, stars, nullptr, {});
    set_thread_count(6);
    const candidate_list many = find_candidates(f.difference, f.subject, f.aligned_template, stars, nullptr, {});
    set_thread_count(threads);
    EXPECT_GT(one.kept.size(), 20u);
    EXPECT_FALSE(one.rejected.empty());
    EXPECT_FALSE(one.faded.empty());
    auto same = [](const std::vector<candidate>& a, const std::vector<candidate>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].rank, b[i].rank);
            EXPECT_EQ(a[i].x, b[i].x);
            EXPECT_EQ(a[i].y, b[i].y);
            EXPECT_EQ(a[i].flux, b[i].flux);
            EXPECT_EQ(a[i].flux_err, b[i].flux_err);
            EXPECT_EQ(a[i].fwhm, b[i].fwhm);
            EXPECT_EQ(a[i].elongation, b[i].elongation);
            EXPECT_EQ(a[i].score, b[i].score);
            EXPECT_EQ(a[i].reason, b[i].reason);
        }
    };
    same(one.kept, many.kept);
    same(one.rejected, many.rejected);
    same(one.faded, many.faded);
}

namespace {

std::string card(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

}  // namespace

// With the subject's celestial WCS every entry has its sky position, the
// one the header gives for its pixel.
TEST(Candidates, sky_positions_come_through_the_subjects_wcs) {
    const std::string cards = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                              card("NAXIS   =                    2") + card("NAXIS1  =                  400") +
                              card("NAXIS2  =                  400") + card("CTYPE1  = 'RA---TAN'") +
                              card("CTYPE2  = 'DEC--TAN'") + card("CRPIX1  =                200.5") +
                              card("CRPIX2  =                200.5") + card("CRVAL1  =              339.267") +
                              card("CRVAL2  =               34.416") + card("CD1_1   =           -0.0003") +
                              card("CD1_2   =                  0.0") + card("CD2_1   =                  0.0") +
                              card("CD2_2   =            0.0003") + card("END");
    auto wcs = celestial_wcs::from_cards(cards);
    ASSERT_NE(wcs, nullptr);
    const tan_wcs tan{200.5, 200.5, 339.267, 34.416, -0.0003, 0.0, 0.0, 0.0003};
    frame f = noise_frame(400, 400, 13);
    add_point_source(f.difference, 120.4, 250.6, flux_for_snr(30, NOISE, SIGMA));
    add_point_source(f.difference, 300.2, 80.9, -flux_for_snr(30, NOISE, SIGMA));
    compute_significance(f.difference);
    const candidate_list list = find_candidates(f.difference, f.subject, f.aligned_template, {}, wcs.get(), {});
    ASSERT_EQ(list.kept.size(), 1u);
    ASSERT_EQ(list.faded.size(), 1u);
    for (const candidate* c : {&list.kept[0], &list.faded[0]}) {
        ASSERT_TRUE(c->sky.has_value());
        const auto sky = pixel_to_sky(tan, c->x, c->y);
        EXPECT_NEAR(c->sky->ra_degrees, sky[0] * 180 / PI, 1e-6);
        EXPECT_NEAR(c->sky->dec_degrees, sky[1] * 180 / PI, 1e-6);
    }
}

// Inputs that do not fit are refused with the reason, and nothing is searched.
TEST(Candidates, inputs_that_do_not_fit_are_refused) {
    struct refusal_case {
        const char* name;
        std::function<void(frame&)> spoil;
        const char* refused;
    };
    const std::vector<refusal_case> cases = {
        {"no PSF width", [](frame& f) { f.difference.psf_sigma = 0; }, "the difference has no PSF width"},
        {"a short noise plane", [](frame& f) { f.difference.noise.assign(f.difference.noise.size() - 1, NOISE); },
         "the difference's planes do not fill its frame"},
        {"a smaller subject", [](frame& f) { f.subject = flat_image(63, 64); }, "the subject is not of the difference's size"},
        {"a smaller template", [](frame& f) { f.aligned_template = flat_image(64, 63); },
         "the aligned template is not of the difference's size"},
    };
    for (const refusal_case& test : cases) {
        SCOPED_TRACE(test.name);
        frame f = noise_frame(64, 64, 1);
        add_point_source(f.difference, 32, 32, flux_for_snr(50, NOISE, SIGMA));
        compute_significance(f.difference);
        test.spoil(f);
        const candidate_list list = find_candidates(f.difference, f.subject, f.aligned_template, {}, nullptr, {});
        EXPECT_EQ(list.refused, test.refused);
        EXPECT_TRUE(list.kept.empty() && list.rejected.empty() && list.faded.empty());
    }
}
