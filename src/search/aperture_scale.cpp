// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/aperture_scale.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double RING_GAP = 2.0;  // px between the aperture and its ring
constexpr double SYSTEMATIC_SHARE = 0.02;
constexpr double CLIP_IN_ERRORS = 3.0;
constexpr int CLIP_ROUNDS = 10;

struct star_light {
    double wide = 0.0, sharp = 0.0;
    double wide_variance = 0.0, sharp_variance = 0.0;
};

double median_of(std::vector<double>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// The light of one image within the aperture above its ring's median, and
// the variance of its sky; false where a pixel is masked or outside the frame.
bool light_at(const image_record& image, const std::vector<std::uint8_t>& unusable, const stamp_centre& at,
              double radius, const aperture_noise& noise, double& light, double& variance) {
    const double ring_inner = radius + RING_GAP, ring_outer = 1.5 * radius + RING_GAP;
    const int reach = static_cast<int>(std::ceil(ring_outer));
    if (at.x - reach < 0 || at.y - reach < 0 || at.x + reach >= image.width || at.y + reach >= image.height) {
        return false;
    }
    std::vector<double> ring;
    double sum = 0.0;
    long count = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const double r2 = double(dx) * dx + double(dy) * dy;
            if (r2 > ring_outer * ring_outer) continue;
            const std::size_t p = static_cast<std::size_t>(at.y + dy) * image.width + (at.x + dx);
            const bool in_aperture = r2 <= radius * radius;
            if (unusable[p]) {
                if (in_aperture) return false;
                continue;
            }
            if (in_aperture) {
                sum += image.pixels[p];
                ++count;
            } else if (r2 >= ring_inner * ring_inner) {
                ring.push_back(image.pixels[p]);
            }
        }
    }
    if (ring.size() < static_cast<std::size_t>(count)) return false;  // a ring mostly masked
    // The ring's mean, not its median: other stars' light in the ring is
    // spread over more of its pixels in the wider image, which lifts its
    // median more than the sharper image's, while their mean light is the
    // same in both (a convolution keeps a field's mean).
    double ring_sum = 0.0;
    for (double value : ring) ring_sum += value;
    const double sky = ring_sum / ring.size();
    light = sum - count * sky;
    const double sky_variance = noise.sky_noise * noise.sky_noise;
    // The aperture's sky noise, the ring mean's carried over the aperture, and Poisson noise.
    variance = count * sky_variance + sky_variance * count * count / ring.size();
    return true;
}

}  // namespace

aperture_scale measure_aperture_scale(const image_record& wide, const image_record& sharp,
                                      const std::vector<std::uint8_t>& unusable, const std::vector<stamp_centre>& stars,
                                      double radius, const aperture_noise& wide_noise,
                                      const aperture_noise& sharp_noise, int min_stars) {
    aperture_scale scale;
    std::vector<star_light> lights;
    for (const stamp_centre& at : stars) {
        star_light light;
        if (!light_at(wide, unusable, at, radius, wide_noise, light.wide, light.wide_variance)) continue;
        if (!light_at(sharp, unusable, at, radius, sharp_noise, light.sharp, light.sharp_variance)) continue;
        if (light.sharp > 0.0) lights.push_back(light);
    }
    if (static_cast<int>(lights.size()) < min_stars) return scale;
    // A first ratio from the median, then the weighted fit in rounds.
    std::vector<double> ratios;
    for (const star_light& light : lights) ratios.push_back(light.wide / light.sharp);
    double ratio = median_of(ratios);
    std::vector<bool> kept(lights.size(), true);
    for (int round = 0; round < CLIP_ROUNDS; ++round) {
        double cross = 0.0, square = 0.0;
        int used = 0;
        // The Poisson and systematic terms from the light the ratio predicts,
        // not the wide light measured: weights that grow where a star's
        // measured light fell low would pull the ratio down.
        auto variance_of = [&](const star_light& light) {
            const double predicted = ratio * light.sharp;
            const double systematic = SYSTEMATIC_SHARE * predicted;
            double variance = light.wide_variance + ratio * ratio * light.sharp_variance + systematic * systematic;
            if (wide_noise.gain > 0.0) variance += predicted / wide_noise.gain;
            if (sharp_noise.gain > 0.0) variance += ratio * ratio * light.sharp / sharp_noise.gain;
            return variance;
        };
        for (std::size_t i = 0; i < lights.size(); ++i) {
            if (!kept[i]) continue;
            const double weight = 1.0 / variance_of(lights[i]);
            cross += weight * lights[i].wide * lights[i].sharp;
            square += weight * lights[i].sharp * lights[i].sharp;
            ++used;
        }
        if (used < min_stars || !(square > 0.0)) return scale;
        ratio = cross / square;
        scale.valid = true;
        scale.ratio = ratio;
        scale.stars_used = used;
        double chi2 = 0.0;
        bool changed = false;
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const double deviation = lights[i].wide - ratio * lights[i].sharp;
            const double normalised = deviation * deviation / variance_of(lights[i]);
            const bool keep = normalised <= CLIP_IN_ERRORS * CLIP_IN_ERRORS;
            if (kept[i]) chi2 += normalised;
            changed = changed || keep != kept[i];
            kept[i] = keep;
        }
        // The error from the scatter: the fit's formal one, widened where the stars scatter more than their errors.
        scale.error = std::sqrt(std::max(1.0, chi2 / std::max(1, used - 1)) / square);
        if (!changed) break;
    }
    return scale;
}
