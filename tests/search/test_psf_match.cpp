// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "align/alignment_run.h"
#include "image/import.h"
#include "platform/parallel_blocks.h"
#include "search/cosmic_ray_mask.h"
#include "search/matched_filter_score.h"
#include "search/psf_match.h"
#include "search/psf_match_pairs.h"
#include "support/real_observations.h"

namespace {

constexpr double FWHM_PER_SIGMA = 2.3548;

// Sum of the difference within radius of (cx, cy); count receives the
// pixels that are not NaN.
double aperture_sum(const psf_matched_difference& r, double cx, double cy, double radius, int& count) {
    double sum = 0.0;
    count = 0;
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius) + 1; ++y) {
        for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius) + 1; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
            const float d = difference_at(r.difference, r.width, x, y);
            if (std::isnan(d)) continue;
            sum += d;
            ++count;
        }
    }
    return sum;
}

struct seeing_case {
    double subject_fwhm;  // the template's is 3 px
    bool template_sharper;
};

}  // namespace

// Over seeing ratios from 1/2.5 to 2.5, with the subject exposed 1.3 times
// as long and a new star in it: the kernel's width is the true broadening
// and its sum the scale, whichever image is convolved; unchanged stars
// cancel to the noise; the new star keeps its light, positive, in the
// subject's units.
TEST(PsfMatch, RecoversBroadeningAndScaleAndCancelsStarsBothWays) {
    const seeing_case cases[] = {{1.2, false}, {2.0, false}, {3.3, true}, {4.5, true}, {7.5, true}};
    for (const seeing_case& c : cases) {
        SCOPED_TRACE("subject FWHM " + std::to_string(c.subject_fwhm));
        matched_pair_params params;
        params.subject_fwhm = c.subject_fwhm;
        params.exposure = 1.3;
        // A new star of 80000 ADU of light (its peak given in the subject's seeing).
        const double subject_sigma = c.subject_fwhm / FWHM_PER_SIGMA;
        params.supernova = star_field_supernova{300.0, 640.0, 80000.0 / (2.0 * M_PI * subject_sigma * subject_sigma)};
        const matched_pair pair = make_matched_pair(params);
        ASSERT_NE(pair.aligned, nullptr);
        const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
        ASSERT_TRUE(r.kernel_fitted) << r.fallback_reason;
        EXPECT_TRUE(r.fallback_reason.empty());
        EXPECT_EQ(r.template_convolved, c.template_sharper);
        EXPECT_GE(r.stars_used, 10);

        const double wide = std::max(c.subject_fwhm, 3.0) / FWHM_PER_SIGMA;
        const double sharp = std::min(c.subject_fwhm, 3.0) / FWHM_PER_SIGMA;
        const double broadening = std::sqrt(wide * wide - sharp * sharp);
        // The resampled template is a little smoother than its stars were
        // drawn: up to 0.1 px more when it is the convolved image.
        EXPECT_NEAR(r.kernel_sigma, broadening, 0.03 * broadening + (c.template_sharper ? 0.1 : 0.03));
        EXPECT_NEAR(r.scale, 1.3, 0.01);
        EXPECT_NEAR(r.psf_sigma, wide, 0.1 * wide);

        long pixels = 0;
        EXPECT_LE(aperture_chi2(r, *pair.subject_field, 1.5 * FWHM_PER_SIGMA * wide, pixels), 1.1);
        EXPECT_GT(pixels, 10000);
        EXPECT_LE(normalised_rms(r), 1.05);

        ASSERT_TRUE(pair.subject_field->supernova.has_value());
        const star_field_star& sn = *pair.subject_field->supernova;
        int count = 0;
        const double light = aperture_sum(r, sn.x, sn.y, 3.0 * FWHM_PER_SIGMA * wide, count);
        EXPECT_GT(count, 50);
        EXPECT_NEAR(light, sn.flux, 0.05 * sn.flux);
        const int sx = static_cast<int>(std::lround(sn.x)), sy = static_cast<int>(std::lround(sn.y));
        EXPECT_GT(difference_at(r.significance, r.width, sx, sy), 10.0f);
    }
}

// Moffat stars, a core and wings that no sum of Gaussians turns one width
// into the other with: the scale still comes out as the stars' light ratio
// (1.3) both ways, where a kernel whose sum is fitted with its shape trades
// light between core and wings and misses it by 1 to 2 %.
TEST(PsfMatch, ScaleOfCoreAndWingStarsIsTheirLightRatio) {
    const seeing_case cases[] = {{2.0, false}, {4.5, true}};
    for (const seeing_case& c : cases) {
        SCOPED_TRACE("subject FWHM " + std::to_string(c.subject_fwhm));
        matched_pair_params params;
        params.subject_fwhm = c.subject_fwhm;
        params.exposure = 1.3;
        params.profile = star_profile::moffat;
        const matched_pair pair = make_matched_pair(params);
        ASSERT_NE(pair.aligned, nullptr);
        const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
        ASSERT_TRUE(r.kernel_fitted) << r.fallback_reason;
        EXPECT_EQ(r.template_convolved, c.template_sharper);
        EXPECT_NEAR(r.scale, 1.3, 0.015 * 1.3);
        const double wide = std::max(c.subject_fwhm, 3.0) / FWHM_PER_SIGMA;
        long pixels = 0;
        EXPECT_LE(aperture_chi2(r, *pair.subject_field, 1.5 * FWHM_PER_SIGMA * wide, pixels), 1.1);
    }
}

// The difference's sky, away from every star, lies at zero within a small
// share of its noise, whichever image is convolved and however much the
// seeing differs: with Moffat stars, whose wider image's wings no kernel of
// Gaussians gives, a background fitted on the stamps about stars alone
// takes up the stars' light the model misses and leaves the sky a tenth of
// its noise off zero. The reported background is the sky's difference as
// subject = scale x template + background says it (the subject's sky is
// 1.3 x 1000 + 100).
TEST(PsfMatch, DifferenceSkyIsZeroWithinItsNoise) {
    const seeing_case cases[] = {{1.2, false}, {2.0, false}, {4.5, true}, {7.5, true}};
    for (const seeing_case& c : cases) {
        SCOPED_TRACE("subject FWHM " + std::to_string(c.subject_fwhm));
        matched_pair_params params;
        params.subject_fwhm = c.subject_fwhm;
        params.exposure = 1.3;
        params.subject_sky = 1400.0;
        params.profile = star_profile::moffat;
        const matched_pair pair = make_matched_pair(params);
        ASSERT_NE(pair.aligned, nullptr);
        const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
        ASSERT_TRUE(r.kernel_fitted) << r.fallback_reason;
        const double fwhm = std::max(c.subject_fwhm, 3.0);
        const int reach = static_cast<int>(std::ceil(4.0 * fwhm));
        std::vector<char> near(static_cast<std::size_t>(r.width) * r.height, 0);
        for (const star_field_star& star : pair.subject_field->stars) {
            const int sx = static_cast<int>(std::lround(star.x)), sy = static_cast<int>(std::lround(star.y));
            for (int y = std::max(0, sy - reach); y <= std::min(r.height - 1, sy + reach); ++y)
                for (int x = std::max(0, sx - reach); x <= std::min(r.width - 1, sx + reach); ++x)
                    near[static_cast<std::size_t>(y) * r.width + x] = 1;
        }
        std::vector<double> normalised;
        for (std::size_t p = 0; p < near.size(); ++p) {
            const double d = r.difference[p], n = r.noise[p];
            if (!near[p] && std::isfinite(d) && n > 0.0) normalised.push_back(d / n);
        }
        ASSERT_GT(normalised.size(), 10000u);
        std::nth_element(normalised.begin(), normalised.begin() + normalised.size() / 2, normalised.end());
        EXPECT_NEAR(normalised[normalised.size() / 2], 0.0, 0.02);
        EXPECT_NEAR(r.background, 1400.0 - r.scale * 1000.0, 1.0);
    }
}

// A field of eight stars gives no kernel: the brightness match makes the
// difference, and the reason says so.
TEST(PsfMatch, TooFewStarsFallBackToTheBrightnessMatch) {
    matched_pair_params params;
    params.star_count = 8;
    params.aligned = false;
    params.subject_fwhm = 4.0;
    const matched_pair pair = make_matched_pair(params);
    const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    EXPECT_FALSE(r.kernel_fitted);
    EXPECT_NE(r.fallback_reason.find("too few clean stars"), std::string::npos) << r.fallback_reason;
    EXPECT_EQ(r.kernel_half_width, 0);
    ASSERT_EQ(r.difference.size(), static_cast<std::size_t>(r.width) * r.height);
    ASSERT_EQ(r.noise.size(), r.difference.size());
    ASSERT_EQ(r.significance.size(), r.difference.size());
    // The sky still cancels: the brightness match's offset took it out.
    EXPECT_LE(normalised_rms(r), 1.05);
    EXPECT_NEAR(robust_deviation(r.difference, r.width, r.height, 1) /
                    std::sqrt(2.0 * pair.subject_stars.sky_noise * pair.subject_stars.sky_noise),
                1.0, 0.1);
}

// Pure noise with one faint new star: difference over noise and the
// significance have unit spread, and the score at the star is the
// matched filter's signal to noise, computed here from the star's profile
// and the pixels' variance.
TEST(PsfMatch, SignificanceIsTheMatchedFilterSignalToNoise) {
    matched_pair_params params;
    params.star_count = 0;
    params.aligned = false;
    params.supernova = star_field_supernova{512.0, 400.0, 300.0};
    const matched_pair pair = make_matched_pair(params);
    const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    EXPECT_FALSE(r.kernel_fitted);
    // White noise: the raw score already has unit spread.
    EXPECT_NEAR(r.score_deviation, 1.0, 0.03);
    EXPECT_NEAR(normalised_rms(r), 1.0, 0.03);
    EXPECT_NEAR(robust_deviation(r.significance, r.width, r.height, 1), 1.0, 0.03);

    // The generator's sky noise: Poisson of 1000 e- at gain 1 and 5 ADU of read noise, in each image.
    const double sky_variance = 2.0 * (1000.0 + 25.0);
    const double sigma = r.psf_sigma;
    const star_field_star& sn = *pair.subject_field->supernova;
    const double amplitude = sn.flux / (2.0 * M_PI * (3.0 / FWHM_PER_SIGMA) * (3.0 / FWHM_PER_SIGMA));
    const double star_sigma = 3.0 / FWHM_PER_SIGMA;
    const int sx = static_cast<int>(std::lround(sn.x)), sy = static_cast<int>(std::lround(sn.y));
    double signal = 0.0, variance = 0.0;
    for (int y = sy - 10; y <= sy + 10; ++y) {
        for (int x = sx - 10; x <= sx + 10; ++x) {
            const double d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
            if (d2 > 9.0 * sigma * sigma * 2.0) continue;
            const double filter = std::exp(-0.5 * ((x - sx) * (x - sx)) / (sigma * sigma)) *
                                  std::exp(-0.5 * ((y - sy) * (y - sy)) / (sigma * sigma));
            const double light = amplitude * std::exp(-0.5 * ((x - sn.x) * (x - sn.x) + (y - sn.y) * (y - sn.y)) /
                                                      (star_sigma * star_sigma));
            signal += filter * light;
            variance += filter * filter * (sky_variance + light);
        }
    }
    const double expected = signal / std::sqrt(variance);
    ASSERT_GT(expected, 10.0);
    EXPECT_NEAR(difference_at(r.significance, r.width, sx, sy), expected, 0.12 * expected);
}

// The result does not depend on how many threads make it.
TEST(PsfMatch, OneThreadAndManyGiveTheSameBits) {
    matched_pair_params params;
    params.subject_fwhm = 4.2;
    params.aligned = false;
    const matched_pair pair = make_matched_pair(params);
    const int threads = thread_count();
    set_thread_count(1);
    const psf_matched_difference one = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    set_thread_count(7);
    const psf_matched_difference many = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    set_thread_count(threads);
    ASSERT_TRUE(one.kernel_fitted);
    EXPECT_EQ(one.stars_used, many.stars_used);
    EXPECT_EQ(one.scale, many.scale);
    auto planes = [](const psf_matched_difference& r) {
        return std::vector<std::vector<float>>{r.difference, r.noise.to_floats(), r.significance.to_floats()};
    };
    const std::vector<std::vector<float>> of_one = planes(one), of_many = planes(many);
    for (std::size_t i = 0; i < of_one.size(); ++i) {
        ASSERT_EQ(of_one[i].size(), of_many[i].size());
        EXPECT_EQ(std::memcmp(of_one[i].data(), of_many[i].data(), of_one[i].size() * sizeof(float)), 0);
    }
}

// Saturated and blank pixels and what the kernel or the resampling reaches
// from them are NaN in every plane: the convolved image's out to the
// kernel's half width and 3 px more, the other's out to 3 px.
TEST(PsfMatch, SaturatedAndBlankPixelsAndTheirReachAreMasked) {
    matched_pair_params params;
    params.subject_fwhm = 4.5;  // the template is convolved
    params.luminosity_slope = 0.6;
    const matched_pair pair = make_matched_pair(params);
    ASSERT_NE(pair.aligned, nullptr);
    const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    ASSERT_TRUE(r.kernel_fitted);
    ASSERT_TRUE(r.template_convolved);
    const int h = r.kernel_half_width;
    int saturated = 0, blank = 0;
    auto check_reach = [&](int cx, int cy, int reach) {
        for (int y = std::max(0, cy - reach); y <= std::min(r.height - 1, cy + reach); ++y) {
            for (int x = std::max(0, cx - reach); x <= std::min(r.width - 1, cx + reach); ++x) {
                if (!std::isnan(difference_at(r.difference, r.width, x, y)) ||
                    !std::isnan(difference_at(r.noise, r.width, x, y)) ||
                    !std::isnan(difference_at(r.significance, r.width, x, y)))
                    return false;
            }
        }
        return true;
    };
    for (int y = 0; y < r.height; y += 1) {
        for (int x = 0; x < r.width; x += 1) {
            const std::int32_t s = pair.subject->at(x, y), t = pair.aligned->at(x, y);
            if (s >= PIXEL_VALID_MAX) {
                ++saturated;
                ASSERT_TRUE(check_reach(x, y, 3)) << "subject saturated at " << x << ", " << y;
            }
            if (t >= PIXEL_VALID_MAX || !pixel_is_valid(t)) {
                ++(t == BLANK_VALUE ? blank : saturated);
                ASSERT_TRUE(check_reach(x, y, h + 3)) << "template unusable at " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(saturated, 20);
    EXPECT_GT(blank, 1000);  // the turned and shifted template leaves the frame's corners without data
    // Away from them the planes hold numbers.
    std::size_t finite = 0;
    for (float value : r.difference) finite += std::isfinite(value);
    EXPECT_GT(finite, r.difference.size() * 8 / 10);
}

// A template that clips below the working range's top (an 8-bit picture at
// 255, a camera at its full well) has its flat-topped stars masked at its
// own clip level, as stars at 65535 are: their tops are not light to match.
TEST(PsfMatch, PixelsAtTheTemplatesOwnClipLevelAreMasked) {
    matched_pair_params params;
    params.subject_fwhm = 4.5;  // the template is convolved
    params.luminosity_slope = 0.6;
    matched_pair pair = make_matched_pair(params);
    ASSERT_NE(pair.aligned, nullptr);
    constexpr std::int32_t CLIP = 20000;
    int clipped = 0;
    for (std::int32_t& v : pair.aligned->pixels) {
        if (v >= CLIP && v < PIXEL_VALID_MAX) {
            v = CLIP;
            ++clipped;
        }
    }
    ASSERT_GT(clipped, 20);
    pair.aligned->clip_level = CLIP;
    const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    ASSERT_TRUE(r.kernel_fitted);
    const int reach = r.kernel_half_width + 3;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            if (pair.aligned->at(x, y) != CLIP) continue;
            for (int v = std::max(0, y - reach); v <= std::min(r.height - 1, y + reach); ++v) {
                for (int u = std::max(0, x - reach); u <= std::min(r.width - 1, x + reach); ++u) {
                    ASSERT_TRUE(std::isnan(difference_at(r.difference, r.width, u, v)))
                        << "clipped template pixel at " << x << ", " << y << " leaves a difference at " << u << ", "
                        << v;
                }
            }
        }
    }
}

// Cosmic-ray hits in the template (a single pixel, a 2 x 2 spot as the
// resampling spreads one, a short diagonal track) are found as sharper than
// its stars and masked before the kernel is applied, so that no star-like
// negative blob is left where they were; no star of either image is taken
// for a hit.
TEST(PsfMatch, TemplateCosmicRaysAreMaskedNotSmeared) {
    matched_pair_params params;
    params.subject_fwhm = 4.5;  // the template is convolved
    params.aligned = false;
    matched_pair pair = make_matched_pair(params);
    struct hit_case {
        const char* what;
        std::vector<std::pair<int, int>> offsets;
        std::int32_t height;
    };
    const hit_case hits[] = {
        {"single pixel", {{0, 0}}, 3000},
        {"2 x 2 spot", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 1200},
        {"diagonal track", {{0, 0}, {1, 1}, {2, 2}}, 2000},
    };
    // Places on the sky well away from every star.
    std::vector<std::pair<int, int>> places;
    for (int y = 60; y < pair.aligned->height - 60 && places.size() < std::size(hits); y += 37) {
        for (int x = 60; x < pair.aligned->width - 60 && places.size() < std::size(hits); x += 41) {
            bool clear = true;
            for (const star_field_star& star : pair.subject_field->stars) {
                if (std::fabs(star.x - x) < 25 && std::fabs(star.y - y) < 25) clear = false;
            }
            for (const auto& [px, py] : places) {
                if (std::abs(px - x) < 200 && std::abs(py - y) < 200) clear = false;
            }
            if (clear) places.push_back({x, y});
        }
    }
    ASSERT_EQ(places.size(), std::size(hits));
    for (std::size_t i = 0; i < std::size(hits); ++i) {
        for (const auto& [dx, dy] : hits[i].offsets) pair.aligned->at(places[i].first + dx, places[i].second + dy) += hits[i].height;
    }
    const std::vector<std::uint8_t> marked =
        sharp_hits(*pair.aligned, 3.0 / FWHM_PER_SIGMA, pair.aligned->sky_noise, 1.0, pair.subject.get(),
                   sharp_hit_settings{1.0});
    const std::vector<std::uint8_t> subject_marked =
        sharp_hits(*pair.subject, 4.5 / FWHM_PER_SIGMA, pair.subject_stars.sky_noise, 1.0, pair.aligned.get());
    for (std::size_t i = 0; i < std::size(hits); ++i) {
        SCOPED_TRACE(hits[i].what);
        for (const auto& [dx, dy] : hits[i].offsets) {
            EXPECT_TRUE(marked[static_cast<std::size_t>(places[i].second + dy) * pair.aligned->width + places[i].first + dx]);
        }
    }
    int stars = 0;
    for (const detected_star& star : pair.subject_stars.stars) {
        if (star.saturated) continue;
        ++stars;
        const std::size_t p = static_cast<std::size_t>(std::lround(star.y)) * pair.subject->width + std::lround(star.x);
        EXPECT_FALSE(marked[p] || subject_marked[p]) << "star at " << star.x << ", " << star.y;
    }
    EXPECT_GT(stars, 100);

    const psf_matched_difference r = psf_match(*pair.subject, *pair.aligned, pair.subject_stars);
    ASSERT_TRUE(r.kernel_fitted);
    ASSERT_TRUE(r.template_convolved);
    for (std::size_t i = 0; i < std::size(hits); ++i) {
        SCOPED_TRACE(hits[i].what);
        for (int y = places[i].second - 8; y <= places[i].second + 8; ++y) {
            for (int x = places[i].first - 8; x <= places[i].first + 8; ++x) {
                const float s = difference_at(r.significance, r.width, x, y);
                EXPECT_TRUE(std::isnan(s) || std::fabs(s) < 5.0f) << x << ", " << y << ": " << s;
            }
        }
    }
}

// The PDS 110 pair of two nights, both ways round. The night of 0815 has
// stars of a peaky core and wide wings: its three-point width is the
// narrower of the two once the other night is resampled onto it, yet its
// light is the less concentrated in every aperture, and it is the image to
// match, never the one to convolve. Convolved, it left the stars at chi^2
// per pixel 6.5 in their apertures; matched, about 2.5 while the clipping
// drops the bright stars' stamps, and 1.5 to 1.7 with them kept (the
// relative clip) and a free core (the brightest stars keep residuals:
// their light and width differ star by star between the nights beyond
// what one kernel follows).
TEST(PsfMatch, RealPairConvolvesTheNightOfConcentratedLightBothWays) {
    const std::filesystem::path folder = real_observations_folder();
    if (folder.empty()) GTEST_SKIP() << "no real observations (../shared/data/real) next to the project";
    const std::string night_0815 = "ogg0m404-kb82-20170815-1159-e91.sci.fits";
    const std::string night_0816 = "ogg0m404-kb82-20170816-0339-e91.sci.fits";
    const std::filesystem::path pair_folder = folder / "pds110-lco-ogg";
    if (!std::filesystem::exists(pair_folder / night_0815) || !std::filesystem::exists(pair_folder / night_0816)) {
        GTEST_SKIP() << "the PDS 110 pair is not among the real observations";
    }
    struct fit_case {
        const char* name;
        bool relative_clip;
        int pixel_core_half;
        double max_chi2;
    };
    const fit_case fits[] = {{"default settings", false, 0, 3.0}, {"bright stars kept, free core", true, 2, 1.8}};
    for (const bool subject_is_0816 : {true, false}) {
        SCOPED_TRACE(subject_is_0816 ? "subject 0816" : "subject 0815");
        import_settings reading;
        reading.fits_path = pair_folder.string() + "/";
        reading.verbose = false;
        reading.warnings = false;
        alignment_settings settings;
        settings.verbose = false;
        settings.warnings = false;
        const image_ptr template_image = import_fits((subject_is_0816 ? night_0815 : night_0816).c_str(), reading);
        const image_ptr subject = import_fits((subject_is_0816 ? night_0816 : night_0815).c_str(), reading);
        ASSERT_NE(template_image, nullptr);
        ASSERT_NE(subject, nullptr);
        const alignment_outcome outcome = align_images_keeping_subject(*template_image, *subject, settings);
        ASSERT_EQ(outcome.status, 0);
        star_field_image unsaturated;
        for (const detected_star& star : outcome.subject_stars.stars) {
            if (star.saturated) continue;
            star_field_star at;
            at.x = star.x;
            at.y = star.y;
            unsaturated.stars.push_back(at);
        }
        for (const fit_case& c : fits) {
            SCOPED_TRACE(c.name);
            psf_match_settings matching;
            matching.relative_clip = c.relative_clip;
            matching.pixel_core_half = c.pixel_core_half;
            const psf_matched_difference r = psf_match(*subject, *outcome.aligned, outcome.subject_stars, matching);
            ASSERT_TRUE(r.kernel_fitted) << r.fallback_reason;
            EXPECT_EQ(r.template_convolved, !subject_is_0816) << "the night of 0816 is the one to convolve";
            long pixels = 0;
            EXPECT_LE(aperture_chi2(r, unsaturated, 1.5 * FWHM_PER_SIGMA * r.psf_sigma, pixels), c.max_chi2);
            EXPECT_GT(pixels, 10000);
            EXPECT_LE(normalised_rms(r), 1.05);
        }
    }
}
