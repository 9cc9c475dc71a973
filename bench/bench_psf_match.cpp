// SPDX-License-Identifier: GPL-3.0-or-later
// The PSF-matched difference on generated pairs and on a real pair: time
// and peak memory of psf_match at 2048 x 2048 and 4096 x 4096, and how well
// unchanged stars cancel (chi^2 per pixel in apertures of 3 FWHM about the
// stars, robust RMS of difference over noise) for each seeing ratio.
//
//   bench_psf_match                 generated pairs
//   bench_psf_match --real DIR T S  the real pair DIR/T (template), DIR/S (subject)
//   --fitted-scale (last)           the kernel's sum fitted with its shape, not held at the apertures' ratio
//   --gain G (last)                 both images' gain in electrons per ADU, as a header gives it
//   --aperture F (last)             the apertures' radius for the scale, in FWHM of the wider image
//   --relative-clip (last)          the stamps clipped by their residual relative to their light as well
//   --quadratic N, --core C, --clip S  the settings' min_stars_quadratic, pixel_core_half and clip_sigma
//                                   (read from the end in the order --aperture, --clip, --core,
//                                   --quadratic, --gain, --relative-clip, --fitted-scale)

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "align/brightness_match.h"
#include "bench_support.h"
#include "image/import.h"
#include "search/matched_filter_score.h"
#include "search/psf_match.h"
#include "search/psf_match_pairs.h"

namespace {

struct timed_match {
    psf_matched_difference result;
    double seconds = 0.0;
};

timed_match run_match(const image_record& subject, const image_record& aligned, const star_detection& stars,
                      const psf_match_settings& settings = {}) {
    timed_match timed;
    const auto start = std::chrono::steady_clock::now();
    // Only this call lies between the clock readings; making and aligning the pair is left out of
    // the time.
    timed.result = psf_match(subject, aligned, stars, settings);
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return timed;
}

void describe(const psf_matched_difference& r) {
    // The last two fields are both empty when there is no fallback reason, so the line then ends
    // after the score deviation.
    std::printf("fitted=%d order=%d stars=%d h=%d subject_sigma=%.3f template_sigma=%.3f kernel_sigma=%.3f "
                "scale=%.4f background=%.2f template_convolved=%d score_deviation=%.3f%s%s\n",
                r.kernel_fitted, r.spatial_order, r.stars_used, r.kernel_half_width, r.subject_sigma,
                r.template_sigma, r.kernel_sigma, r.scale, r.background, r.template_convolved, r.score_deviation,
                r.fallback_reason.empty() ? "" : " reason: ", r.fallback_reason.c_str());
}

// Makes a fresh pair for each ratio and prints one table row for it, followed by the match's own
// figures. The template stays at 3 px, so a ratio below 1 makes the subject the sharper image: 1 /
// 2.5 gives it 1.2 px.
void seeing_table(const std::vector<double>& ratios, const psf_match_settings& settings,
                  star_profile profile = star_profile::gaussian) {
    std::printf("\n%s stars\n\n", profile == star_profile::gaussian ? "Gaussian" : "Moffat (beta 3)");
    std::printf("| subject/template FWHM | sqrt(wide^2 - sharp^2) of the Gaussian sigmas (the true kernel for Gaussian stars) | fitted kernel sigma | scale (true 1.3) | chi2/nu in 3 FWHM | RMS d/n | "
                "significance RMS |\n|---|---|---|---|---|---|---|\n");
    for (double ratio : ratios) {
        matched_pair_params params;
        params.template_fwhm = 3.0;
        params.subject_fwhm = 3.0 * ratio;
        params.exposure = 1.3;
        params.profile = profile;
        matched_pair pair;
        {
            // The inner scope ends quiet's life as soon as the pair is made, before the row is
            // printed. The pair is declared outside because it is used after that.
            quiet_console quiet;
            pair = make_matched_pair(params);
        }
        // A null aligned image is how a failed alignment shows. The ratio gets a short row and the
        // table goes on.
        if (pair.aligned == nullptr) {
            std::printf("| %.2f | alignment failed |\n", ratio);
            continue;
        }
        const timed_match timed = run_match(*pair.subject, *pair.aligned, pair.subject_stars, settings);
        // 2.3548 is 2 sqrt(2 ln 2), the FWHM of a Gaussian over its sigma. Gaussian widths add in
        // squares, so the kernel that turns the sharp star into the wide one has sigma sqrt(wide^2
        // - sharp^2): at ratio 1.5 the sigmas are 1.911 and 1.274 and the kernel 1.424. Taking the
        // larger and the smaller keeps the root real for ratios below 1.
        const double wide = std::max(params.subject_fwhm, params.template_fwhm) / 2.3548;
        const double sharp = std::min(params.subject_fwhm, params.template_fwhm) / 2.3548;
        long count = 0;
        // The factor 2.3548 turns sigma back into FWHM, so the radius is 1.5 FWHM of the wider
        // image, 6.75 px at ratio 1.5. The number of pixels used comes back in count.
        const double chi2 = aperture_chi2(timed.result, *pair.subject_field, 1.5 * wide * 2.3548, count);
        std::printf("| %.2f | %.3f | %.3f | %.4f | %.3f (%ld px) | %.3f | %.3f |\n", ratio,
                    std::sqrt(wide * wide - sharp * sharp), timed.result.kernel_sigma, timed.result.scale, chi2, count,
                    normalised_rms(timed.result),
                    robust_deviation(timed.result.significance, timed.result.width, timed.result.height, 1));
        describe(timed.result);
    }
}

void speed(int size) {
    matched_pair_params params;
    params.size = size;
    // Integer arithmetic from left to right, so the order matters: 2048 gives 2, 4096, 4 and then
    // 4800 stars; 4096 gives 19,200. A size below 1024 would give none.
    params.star_count = size / 1024 * size / 1024 * 1200;
    params.subject_fwhm = 4.5;
    matched_pair pair;
    {
        quiet_console quiet;
        pair = make_matched_pair(params);
    }
    if (pair.aligned == nullptr) {
        std::printf("%d: alignment failed\n", size);
        return;
    }
    // Read after the pair has been made, so the difference is the rise of the peak during the
    // match and not the memory of the pair itself.
    const double before = peak_megabytes();
    const timed_match timed = run_match(*pair.subject, *pair.aligned, pair.subject_stars);
    const double after = peak_megabytes();
    long count = 0;
    const double chi2 = aperture_chi2(timed.result, *pair.subject_field, 1.5 * 4.5, count);
    // 1048576 turns MB back into bytes: a rise of 160 MB at 2048 x 2048 is 40 bytes a pixel.
    std::printf("%d x %d: %.3f s, peak memory +%.0f MB (%.2f bytes a pixel), chi2/nu %.3f, RMS %.3f\n", size, size,
                timed.seconds, after - before, (after - before) * 1048576.0 / (double(size) * size), chi2,
                normalised_rms(timed.result));
    describe(timed.result);
}

// Prefers file_values, stored row by row, and falls back on the pixels when that array is empty.
// The index is not checked here, so callers keep x and y inside the image.
double value_at(const image_record& image, int x, int y) {
    return image.file_values.empty() ? image.at(x, y) : image.file_values[static_cast<std::size_t>(y) * image.width + x];
}

// Light within radius r above the median of the ring 15 to 20 px about (x, y).
double aperture_light(const image_record& image, double x, double y, double r, bool use_pixels) {
    std::vector<double> ring;
    double sum = 0.0;
    long n = 0;
    // The window is laid about the nearest pixel, but distances are taken from the star's true
    // centre, so a star between pixels is not pulled to one side.
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            const double d = std::hypot(cx + dx - x, cy + dy - y);
            // With use_pixels set the pixels are read even where file_values exist; the calls
            // below pass false.
            const double v = use_pixels ? image.at(cx + dx, cy + dy) : value_at(image, cx + dx, cy + dy);
            if (d >= 15 && d <= 20) ring.push_back(v);
            // A pixel counts whole when its centre lies within r: for a star centred on a pixel, r
            // = 2 takes 13 pixels.
            if (d <= r) {
                sum += v;
                ++n;
            }
        }
    // nth_element puts the median in its place without sorting the rest. A median keeps a few
    // bright pixels of a neighbour in the ring from raising the sky.
    std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
    // Takes the sky off once for each pixel summed: 13 pixels adding up to 9000 over a ring median
    // of 500 leave 2500.
    return sum - n * ring[ring.size() / 2];
}

// Template over subject light in growing apertures about isolated
// unsaturated stars, by the stars' brightness: a ratio that changes with the
// radius is light the two PSFs spread differently; one that changes with
// brightness, a response that is not linear.
void aperture_ratios(const image_record& subject, const image_record& aligned, const star_detection& stars) {
    // The pointers refer into stars.stars, which must stay unchanged while they are in use.
    std::vector<const detected_star*> chosen;
    for (const detected_star& s : stars.stars) {
        // The windows below reach 20 px from the star's nearest pixel, so the 25 px margin keeps
        // each read inside the image. Saturated stars have lost light and would spoil the ratio.
        if (s.saturated || s.significance < 20 || s.x < 25 || s.y < 25 || s.x >= subject.width - 25 ||
            s.y >= subject.height - 25)
            continue;
        // A neighbour within 22 px, just past the ring's outer edge, rules a star out only if its
        // peak is over 2 % of the star's: for a peak of 5000 one of 150 does and one of 80 does
        // not.
        bool alone = true;
        for (const detected_star& o : stars.stars)
            if (&o != &s && std::hypot(o.x - s.x, o.y - s.y) < 22 && o.peak > 0.02 * s.peak) alone = false;
        if (alone) chosen.push_back(&s);
    }
    std::printf("template / subject light in apertures about %zu isolated unsaturated stars (median; brightest third, "
                "middle, faintest):\n", chosen.size());
    // Centres of light (within 3 px, above the ring's median) in both images.
    std::vector<double> dxs, dys;
    for (const detected_star* star : chosen) {
        double centre[2][2];
        // Both images are measured about the same pixel, the one nearest the subject's star, so
        // the rounding of cx and cy drops out when the two centres are subtracted.
        for (int image = 0; image < 2; ++image) {
            const image_record& im = image == 0 ? subject : aligned;
            std::vector<double> ring;
            const int cx = static_cast<int>(std::lround(star->x)), cy = static_cast<int>(std::lround(star->y));
            for (int dy = -20; dy <= 20; ++dy)
                for (int dx = -20; dx <= 20; ++dx)
                    if (std::hypot(dx, dy) >= 15 && std::hypot(dx, dy) <= 20) ring.push_back(value_at(im, cx + dx, cy + dy));
            std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
            // The centre is the mean offset weighted by light above the ring's median. Pixels
            // below that median weigh negatively, so noise in the sky tends to cancel instead of
            // pulling the centre inwards.
            double sx = 0, sy = 0, sw = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const double w = value_at(im, cx + dx, cy + dy) - ring[ring.size() / 2];
                    sx += w * dx;
                    sy += w * dy;
                    sw += w;
                }
            centre[image][0] = sx / sw;
            centre[image][1] = sy / sw;
        }
        dxs.push_back(centre[1][0] - centre[0][0]);
        dys.push_back(centre[1][1] - centre[0][1]);
    }
    if (!dxs.empty()) {
        // Works on copies, since nth_element reorders its input and the spread below needs dxs[i]
        // and dys[i] to belong to the same star.
        std::vector<double> adx = dxs, ady = dys;
        std::nth_element(adx.begin(), adx.begin() + adx.size() / 2, adx.end());
        std::nth_element(ady.begin(), ady.begin() + ady.size() / 2, ady.end());
        double spread = 0;
        // Distances are taken from the median shift, so a constant offset between the images does
        // not count as scatter.
        for (std::size_t i = 0; i < dxs.size(); ++i) spread += std::hypot(dxs[i] - adx[adx.size() / 2], dys[i] - ady[ady.size() / 2]);
        std::printf("template minus subject centre of light: median (%.3f, %.3f) px, mean scatter %.3f px\n",
                    adx[adx.size() / 2], ady[ady.size() / 2], spread / dxs.size());
    }
    for (double r : {2.0, 3.0, 4.0, 6.0, 8.0, 12.0}) {
        std::printf("  r %4.1f px:", r);
        // The parts are slices of chosen in the order of stars.stars. Nothing is sorted here, so
        // the labels brightest, middle and faintest hold only if that list comes brightest first.
        // A remainder is dropped: of 20 stars 18 are used. Below three stars the slices are empty
        // and only the radius is printed.
        const std::size_t third = chosen.size() / 3;
        for (int part = 0; part < 3; ++part) {
            std::vector<double> ratios;
            for (std::size_t i = part * third; i < (part + 1) * third; ++i) {
                const double t = aperture_light(aligned, chosen[i]->x, chosen[i]->y, r, false);
                const double u = aperture_light(subject, chosen[i]->x, chosen[i]->y, r, false);
                // A star without light above the ring in the subject gives no usable ratio and is
                // left out.
                if (u > 0) ratios.push_back(t / u);
            }
            if (ratios.empty()) continue;
            std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
            std::printf(" %.4f", ratios[ratios.size() / 2]);
        }
        std::printf("\n");
    }
}

// chi^2 per pixel in the apertures about unsaturated stars, by their
// brightness (sixths, brightest first), split into the part even about the
// star's centre (a mismatch of width or scale) and the odd part (a shift).
void residual_parts(const psf_matched_difference& r, const star_detection& stars, double radius) {
    struct part { double even = 0, odd = 0, light = 0; long n = 0; };
    std::vector<std::pair<double, part>> measured;
    const int reach = static_cast<int>(std::ceil(radius));
    for (const detected_star& star : stars.stars) {
        if (star.saturated) continue;
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        // The whole square about the star must lie inside the image. This also covers the mirrored
        // pixel read at (cx - dx, cy - dy).
        if (cx - reach < 0 || cy - reach < 0 || cx + reach >= r.width || cy + reach >= r.height) continue;
        part p;
        bool masked = false;
        for (int dy = -reach; dy <= reach && !masked; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                // Measured from the central pixel and not from the star's exact position, so the
                // aperture is symmetric and each offset has its opposite in it. The split into
                // even and odd parts relies on that.
                if (dx * dx + dy * dy > radius * radius) continue;
                const float a = difference_at(r.difference, r.width, cx + dx, cy + dy);
                const float b = difference_at(r.difference, r.width, cx - dx, cy - dy);
                const float na = difference_at(r.noise, r.width, cx + dx, cy + dy);
                // A NaN marks a pixel without a value. One of them drops the whole star: break
                // leaves the inner loop and the test of masked ends the outer one.
                if (std::isnan(a) || std::isnan(b) || std::isnan(na)) { masked = true; break; }
                // The two parts add up to the pixel's own difference over its noise: a = 6, b = 2
                // and noise 2 give even 2 and odd 1, together 3. Over a pair of opposite pixels
                // with equal noise the cross terms cancel, so the sums of squares add up to chi^2:
                // 2 (4 + 1) = 10 = (36 + 4) / 4.
                const double even = 0.5 * (a + b) / na, odd = 0.5 * (a - b) / na;
                p.even += even * even;
                p.odd += odd * odd;
                p.light += a;
                ++p.n;
            }
        if (!masked && p.n > 0) measured.push_back({star.peak, p});
    }
    // The slices by sixths below take their stars in this order.
    std::sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    {
        // Radial profile of the difference over the peak for stars of peak 1000 to 20000.
        std::vector<double> sum(12, 0.0);
        std::vector<long> n(12, 0);
        for (const detected_star& star : stars.stars) {
            if (star.saturated || star.peak < 1000 || star.peak > 20000) continue;
            const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
            // The box reaches 11 px, so this margin keeps all its pixels inside the image.
            if (cx < 12 || cy < 12 || cx + 12 >= r.width || cy + 12 >= r.height) continue;
            for (int dy = -11; dy <= 11; ++dy)
                for (int dx = -11; dx <= 11; ++dx) {
                    // Truncation puts distances from 3 up to but not including 4 into bin 3. The
                    // box's corners lie beyond 12 px and are skipped below, as are single NaN
                    // pixels; the star's other pixels still count here.
                    const int bin = static_cast<int>(std::hypot(cx + dx - star.x, cy + dy - star.y));
                    const float d = difference_at(r.difference, r.width, cx + dx, cy + dy);
                    if (bin >= 12 || std::isnan(d)) continue;
                    // Dividing by the peak lets stars of different brightness share one profile: a
                    // difference of 50 on a peak of 5000 adds 0.01.
                    sum[bin] += d / star.peak;
                    ++n[bin];
                }
        }
        std::printf("mean difference / peak by radius (px) for stars of peak 1000-20000:");
        for (int b = 0; b < 12; ++b) std::printf(" %d:%.4f", b, n[b] ? sum[b] / n[b] : 0.0);
        std::printf("\n");
    }
    std::printf("aperture chi2/nu by brightness (sixths, brightest first): even + odd part, residual light / peak\n");
    // Integer division leaves the faintest few out: 50 stars make six groups of 8 and drop 2. With
    // fewer than six stars the loop does not run.
    const std::size_t sixth = measured.size() / 6;
    for (int k = 0; k < 6 && sixth > 0; ++k) {
        double even = 0, odd = 0, light = 0, peak = 0;
        long n = 0;
        for (std::size_t i = k * sixth; i < (k + 1) * sixth; ++i) {
            even += measured[i].second.even;
            odd += measured[i].second.odd;
            light += measured[i].second.light;
            peak += measured[i].first;
            n += measured[i].second.n;
        }
        // The chi^2 parts are averaged over the group's pixels. The last figure is summed light
        // over summed peaks, so within a group the brighter stars weigh more.
        std::printf("  peak ~%7.0f: chi2/nu %.2f = even %.2f + odd %.2f; residual light / peak %.3f\n", peak / sixth,
                    (even + odd) / n, even / n, odd / n, light / peak);
    }
}


// Where the bright stars' residuals come from: each bright isolated star's
// difference fitted, in its aperture, by a shift (the subject's gradients),
// a change of brightness (the subject itself) and of width (its Laplacian),
// with the chi^2 per pixel before and after each, the shifts' scatter and
// their correlation with the star's position within its pixel.
void bright_star_shifts(const psf_matched_difference& r, const image_record& subject, const star_detection& stars,
                        double radius, double min_peak) {
    // One pixel more than the radius, because the distance test is made from the true centre,
    // which can lie half a pixel from the rounded one.
    const int reach = static_cast<int>(std::ceil(radius)) + 1;
    double before = 0, after_scale = 0, after_shift = 0, after_all = 0;
    long pixels = 0;
    std::vector<double> sx, sy, fx, fy, px, py, scales;
    for (const detected_star& star : stars.stars) {
        if (star.saturated || star.peak < min_peak) continue;
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        // Keeps a further pixel free on each side, since the gradients and the Laplacian read the
        // neighbours at x and y plus and minus 1.
        if (cx - reach < 1 || cy - reach < 1 || cx + reach + 1 >= r.width || cy + reach + 1 >= r.height) continue;
        // Columns: the star, a constant, gradient x, gradient y, its Laplacian.
        std::vector<std::array<double, 6>> rows;  // 5 columns and the data, all over the noise
        bool masked = false;
        for (int dy = -reach; dy <= reach && !masked; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                if (std::hypot(cx + dx - star.x, cy + dy - star.y) > radius) continue;
                const int x = cx + dx, y = cy + dy;
                const float d = difference_at(r.difference, r.width, x, y);
                const float n = difference_at(r.noise, r.width, x, y);
                if (std::isnan(d) || std::isnan(n)) { masked = true; break; }
                // Gradients are central differences, in light per pixel. A small shift changes an
                // image by about the shift times its gradient, so the coefficients fitted to gx
                // and gy are shifts in pixels.
                const double c = subject.at(x, y), gx = 0.5 * (subject.at(x + 1, y) - subject.at(x - 1, y)),
                             gy = 0.5 * (subject.at(x, y + 1) - subject.at(x, y - 1)),
                             lap = subject.at(x + 1, y) + subject.at(x - 1, y) + subject.at(x, y + 1) +
                                   subject.at(x, y - 1) - 4 * c;
                // Dividing each column and the data by the noise makes a plain least-squares fit
                // the weighted one, and its sum of squared residuals is chi^2.
                rows.push_back({(c - subject.sky_level) / n, 1.0 / n, gx / n, gy / n, lap / n, d / n});
            }
        // Up to five coefficients are fitted, so a star with under 10 usable pixels is left out.
        if (masked || rows.size() < 10) continue;
        // Least squares on the first columns of each row: it builds the normal equations, solves
        // them into a and returns the chi^2 that remains. The column order decides what a call
        // fits: 2 takes brightness and sky, 4 adds the shift and 5 the width.
        auto solve = [&](int columns, std::vector<double>& a) {
            std::vector<double> m(columns * columns, 0.0), v(columns, 0.0);
            for (const auto& row : rows)
                for (int i = 0; i < columns; ++i) {
                    v[i] += row[i] * row[5];
                    for (int j = 0; j < columns; ++j) m[i * columns + j] += row[i] * row[j];
                }
            // Gaussian elimination, small and well conditioned.
            a = v;
            for (int i = 0; i < columns; ++i) {
                // Clears column i below the diagonal and applies the same steps to the right-hand
                // side held in a.
                for (int k = i + 1; k < columns; ++k) {
                    const double f = m[k * columns + i] / m[i * columns + i];
                    for (int j = i; j < columns; ++j) m[k * columns + j] -= f * m[i * columns + j];
                    a[k] -= f * a[i];
                }
            }
            // Back substitution from the last unknown up, since row i needs the values of all
            // later ones.
            for (int i = columns - 1; i >= 0; --i) {
                for (int j = i + 1; j < columns; ++j) a[i] -= m[i * columns + j] * a[j];
                a[i] /= m[i * columns + i];
            }
            double chi2 = 0;
            // Goes back to the rows, as m has been overwritten by the elimination.
            for (const auto& row : rows) {
                double model = 0;
                for (int i = 0; i < columns; ++i) model += a[i] * row[i];
                chi2 += (row[5] - model) * (row[5] - model);
            }
            return chi2;
        };
        double chi2 = 0;
        for (const auto& row : rows) chi2 += row[5] * row[5];
        std::vector<double> a2, a4, a5;
        // Each model contains the one before it, so apart from rounding chi^2 cannot rise from c2
        // to c4 to c5, and each drop shows what the added columns explain.
        const double c2 = solve(2, a2), c4 = solve(4, a4), c5 = solve(5, a5);
        before += chi2;
        after_scale += c2;
        after_shift += c4;
        after_all += c5;
        pixels += static_cast<long>(rows.size());
        // The shift comes from the fit without the width column, and the brightness change from
        // the fit without a shift.
        sx.push_back(a4[2]);
        sy.push_back(a4[3]);
        scales.push_back(a2[0]);
        // The star's place within its pixel, from -0.5 up to 0.5 with 0 at the pixel's centre:
        // 10.2 gives 0.2 and 10.7 gives -0.3.
        fx.push_back(star.x - std::floor(star.x + 0.5));
        fy.push_back(star.y - std::floor(star.y + 0.5));
        px.push_back(star.x);
        py.push_back(star.y);
    }
    // Without a star above min_peak nothing is printed, and the averages below are not reached
    // with a count of 0.
    if (sx.empty()) return;
    // Pearson's correlation coefficient, from -1 to 1. The plain sums are enough, since the number
    // of stars would cancel between numerator and denominator.
    auto correlation = [](const std::vector<double>& a, const std::vector<double>& b) {
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < a.size(); ++i) { ma += a[i]; mb += b[i]; }
        ma /= a.size();
        mb /= b.size();
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        return ab / std::sqrt(aa * bb);
    };
    double rx = 0, ry = 0;
    // The rms is taken about zero and not about the mean, so a shift common to all stars counts in
    // it too.
    for (std::size_t i = 0; i < sx.size(); ++i) { rx += sx[i] * sx[i]; ry += sy[i] * sy[i]; }
    double ss = 0;
    for (double v : scales) ss += v * v;
    std::printf("%zu stars of peak >= %.0f: chi2/nu %.2f; each star's brightness and sky refitted %.2f (brightness "
                "rms %.4f), + shift %.2f, + width %.2f; "
                "shift rms (%.4f, %.4f) px; corr(shift x, phase x) %.2f, corr(shift y, phase y) %.2f, "
                "corr(shift x, x) %.2f, corr(shift y, y) %.2f\n",
                sx.size(), min_peak, before / pixels, after_scale / pixels, std::sqrt(ss / scales.size()),
                after_shift / pixels, after_all / pixels, std::sqrt(rx / sx.size()),
                std::sqrt(ry / sy.size()), correlation(sx, fx), correlation(sy, fy), correlation(sx, px),
                correlation(sy, py));
}

// The stars that add most to the apertures' chi^2: position, peak, and
// their chi^2 sum over the total.
void largest_contributors(const psf_matched_difference& r, const image_record& subject, const star_detection& stars,
                          double radius, int shown) {
    const int reach = static_cast<int>(std::ceil(radius));
    // Each row holds chi^2, x, y, peak, the pixel count and the residual light over the subject's
    // light. The count is stored as a double to fit the array and turned back when printed.
    std::vector<std::array<double, 6>> rows;
    double total = 0;
    for (const detected_star& star : stars.stars) {
        if (star.saturated) continue;
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        if (cx - reach < 0 || cy - reach < 0 || cx + reach >= r.width || cy + reach >= r.height) continue;
        double sum = 0, light = 0, flux = 0;
        long n = 0;
        bool masked = false;
        for (int y = cy - reach; y <= cy + reach && !masked; ++y)
            for (int x = cx - reach; x <= cx + reach; ++x) {
                if ((x - star.x) * (x - star.x) + (y - star.y) * (y - star.y) > radius * radius) continue;
                const float d = difference_at(r.difference, r.width, x, y);
                const float no = difference_at(r.noise, r.width, x, y);
                if (std::isnan(d) || std::isnan(no)) { masked = true; break; }
                sum += (d / no) * (d / no);
                light += d;
                // The subject's own light above its sky in the same pixels, by which the residual
                // light is divided to give a fraction.
                flux += value_at(subject, x, y) - subject.sky_level;
                ++n;
            }
        // Skipped before the total is raised, so the shares refer only to stars with a complete
        // aperture.
        if (masked) continue;
        total += sum;
        rows.push_back({sum, star.x, star.y, star.peak, double(n), light / flux});
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; });
    double running = 0;
    // Stops at the end of the list when there are fewer stars than asked for. The running share
    // tells how few stars make up most of chi^2.
    for (int i = 0; i < shown && i < static_cast<int>(rows.size()); ++i) {
        running += rows[i][0];
        std::printf("  chi2 %8.0f (%.3f of all, running %.3f) at (%.1f, %.1f) peak %.0f, %d px, residual light / light %.4f\n", rows[i][0],
                    rows[i][0] / total, running / total, rows[i][1], rows[i][2], rows[i][3], int(rows[i][4]), rows[i][5]);
    }
}

int real_pair(const std::string& folder, const std::string& template_name, const std::string& subject_name,
              const psf_match_settings& settings) {
    aligned_real_pair pair = align_real_pair(folder, template_name, subject_name);
    // A null subject ends the run with status 1, and no further line is printed here.
    if (pair.subject == nullptr) return 1;
    if (pair.outcome.status != 0) {
        std::printf("the real pair does not align\n");
        return 1;
    }
    // The subject moves out of pair, so pair.subject must not be used after this. The outcome
    // stays in pair and is only referred to.
    const image_ptr subject = std::move(pair.subject);
    alignment_outcome& outcome = pair.outcome;
    const double before = peak_megabytes();
    const timed_match timed = run_match(*subject, *outcome.aligned, outcome.subject_stars, settings);
    const double after = peak_megabytes();
    std::printf("real pair %d x %d: %.3f s, peak memory +%.0f MB, RMS d/n %.3f, significance RMS %.3f\n",
                subject->width, subject->height, timed.seconds, after - before, normalised_rms(timed.result),
                robust_deviation(timed.result.significance, timed.result.width, timed.result.height, 1));
    describe(timed.result);
    // A separate estimate of the scale, printed beside the match's own so that the two can be
    // compared.
    const brightness_fit brightness = fit_brightness(*subject, *outcome.aligned, outcome.subject_stars);
    std::printf("skies: subject %.1f +- %.2f, aligned template %.1f +- %.2f; the brightness match's gain %.4f +- %.4f\n",
                subject->sky_level, outcome.subject_stars.sky_noise, outcome.aligned->sky_level,
                outcome.aligned->sky_noise, brightness.gain, brightness.gain_error);
    aperture_ratios(*subject, *outcome.aligned, outcome.subject_stars);
    // The subject's stars stand in for a catalogue: chi^2 in their apertures.
    star_field_image stars_only;
    // Only the positions are filled in, for the call of aperture_chi2 at the end. Saturated stars
    // are left out because their clipped light cannot cancel.
    for (const detected_star& star : outcome.subject_stars.stars) {
        if (star.saturated) continue;
        star_field_star s;
        s.x = star.x;
        s.y = star.y;
        stars_only.stars.push_back(s);
    }
    // The radius is 1.5 FWHM with the FWHM taken from the match's psf_sigma: a sigma of 1.9 px
    // gives 6.71 px. The calls below use the same one, so their figures describe the same size of
    // aperture.
    residual_parts(timed.result, outcome.subject_stars, 1.5 * 2.3548 * timed.result.psf_sigma);
    // The limits are lower bounds only, so each sample contains the next one, and 0 takes in the
    // unsaturated stars of all peaks above it.
    for (double min_peak : {0.0, 300.0, 1000.0, 5000.0})
        bright_star_shifts(timed.result, *subject, outcome.subject_stars, 1.5 * 2.3548 * timed.result.psf_sigma, min_peak);
    largest_contributors(timed.result, *subject, outcome.subject_stars, 1.5 * 2.3548 * timed.result.psf_sigma, 10);
    long count = 0;
    const double chi2 = aperture_chi2(timed.result, stars_only, 1.5 * 2.3548 * timed.result.psf_sigma, count);
    std::printf("chi2/nu in 3 FWHM about %zu unsaturated subject stars: %.3f (%ld px)\n", stars_only.stars.size(), chi2,
                count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    psf_match_settings chosen;
    // Each option is looked for once at the end of the arguments and cut off by lowering argc,
    // which brings the next to the end. So "--core 5 --clip 4" sets both, while in "--clip 4
    // --core 5" the clip test sees --core and only the core is set. The test of argc keeps the
    // program's name from being read as an option.
    if (argc > 2 && std::strcmp(argv[argc - 2], "--aperture") == 0) {
        chosen.aperture_in_fwhm = std::atof(argv[argc - 1]);
        argc -= 2;
    }
    if (argc > 2 && std::strcmp(argv[argc - 2], "--clip") == 0) {
        chosen.clip_sigma = std::atof(argv[argc - 1]);
        argc -= 2;
    }
    if (argc > 2 && std::strcmp(argv[argc - 2], "--core") == 0) {
        chosen.pixel_core_half = std::atoi(argv[argc - 1]);
        argc -= 2;
    }
    if (argc > 2 && std::strcmp(argv[argc - 2], "--quadratic") == 0) {
        chosen.min_stars_quadratic = std::atoi(argv[argc - 1]);
        argc -= 2;
    }
    if (argc > 2 && std::strcmp(argv[argc - 2], "--gain") == 0) {
        // One value serves both images.
        chosen.subject_gain = chosen.template_gain = std::atof(argv[argc - 1]);
        argc -= 2;
    }
    if (argc > 1 && std::strcmp(argv[argc - 1], "--relative-clip") == 0) {
        chosen.relative_clip = true;
        --argc;
    }
    if (argc > 1 && std::strcmp(argv[argc - 1], "--fitted-scale") == 0) {
        // Tested after --aperture, so this 0 replaces a radius given there.
        chosen.aperture_in_fwhm = 0.0;
        --argc;
    }
    // By now the trailing options are gone, so exactly four arguments must remain. With any other
    // number the program goes on to the modes below.
    if (argc == 5 && std::strcmp(argv[1], "--real") == 0) return real_pair(argv[2], argv[3], argv[4], chosen);
    if (argc >= 3 && std::strcmp(argv[1], "--ratio") == 0) {
        // One ratio, with the spatial order's threshold given (an exploration).
        psf_match_settings settings = chosen;
        // The threshold is optional; without it the default or the value already in chosen stands.
        if (argc >= 4) settings.min_stars_spatial = std::atoi(argv[3]);
        seeing_table({std::atof(argv[2])}, settings);
        return 0;
    }
    for (star_profile profile : {star_profile::gaussian, star_profile::moffat}) {
        // The first two ratios mirror the last two, so the match is tried with either image as the
        // sharper one; 1.0 is the case where no widening is needed.
        seeing_table({1 / 2.5, 1 / 1.5, 1.0, 1.1, 1.5, 2.5}, chosen, profile);
    }
    // The speed runs use the default settings and not chosen, so options on the command line
    // change the tables only.
    speed(2048);
    speed(4096);
    return 0;
}
