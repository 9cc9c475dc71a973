// SPDX-License-Identifier: GPL-3.0-or-later
// Star detection for the alignment: a scan of the smoothed image for local
// maxima above the sky, then, for each candidate in order of significance, its
// width, its saturation, its refined centre and its flux.
#include "align/star_detect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "align/sky_grid.h"
#include "platform/parallel_blocks.h"

namespace {

// The scan uses the sky of the nearest tile; the exact test, with the sky
// interpolated, follows at the candidates. The scan's threshold is lower by
// this much, so that no candidate is lost between tiles.
constexpr double SCAN_SLACK = 0.5;

// Narrower than this, a source cannot be light through a telescope: a
// single bright pixel (a hot pixel, most cosmic-ray hits) measures 0.47 px
// by profile_width whatever its height, while stars of 1 px full width at
// half maximum, sampled as coarsely as cameras ever are, measure 0.65 to
// 0.75. Such sources take no part in the star width, however many of them
// there are.
constexpr double POINT_WIDTH = 0.55;
// Widths of the brightest candidates that set the image's star width.
constexpr int WIDTH_SAMPLE = 50;

// Held stars are at least this many star widths (and 3 px) apart.
constexpr double SEPARATION_IN_WIDTHS = 3.0;
constexpr double MIN_SEPARATION = 3.0;

constexpr int CENTRE_ITERATIONS = 20;
constexpr double CENTRE_TOLERANCE = 1e-4;  // px

// The flood fill of a saturated core stays within this distance of its seed.
constexpr int CORE_REACH = 64;

struct candidate {
    int x = 0, y = 0;
    double sky = 0;
    double peak = 0;  // smoothed, above the sky
    double significance = 0;
};

bool is_saturated_pixel(std::int32_t value) { return !pixel_is_valid(value) || value >= PIXEL_VALID_MAX; }

// The scan compares the largest smoothed value of a run of this many pixels
// with the threshold first; nearly every run of sky falls below it.
constexpr int SCAN_BLOCK = 32;

// The horizontal (1 2 1) pass of row y into out[1 .. width - 2].
void smooth_across(const image_record& image, int y, std::int32_t* __restrict out) {
    const std::int32_t* __restrict p = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    const int width = image.width;
    for (int x = 1; x < width - 1; ++x) out[x] = p[x - 1] + 2 * p[x] + p[x + 1];
}

// The vertical (1 2 1) pass of three horizontally smoothed rows.
void smooth_down(const std::int32_t* __restrict a, const std::int32_t* __restrict b, const std::int32_t* __restrict c,
                 std::int32_t* __restrict out, int width) {
    for (int x = 1; x < width - 1; ++x) out[x] = a[x] + 2 * b[x] + c[x];
}

std::int32_t block_maximum(const std::int32_t* __restrict row, int begin, int end) {
    std::int32_t largest = INT_MIN;
    for (int x = begin; x < end; ++x) largest = std::max(largest, row[x]);
    return largest;
}

// Local maxima of the smoothed image above the scan threshold of their tile,
// in rows [first, end) (each within 2 .. height - 3). Rows are smoothed one
// at a time: the horizontal (1 2 1) pass into a ring of three rows, the
// vertical pass from them. A plateau gives one maximum: a pixel must exceed
// the neighbours before it in scan order and equal or exceed those after it.
void scan_rows(const image_record& image, const sky_grid& grid, const std::vector<std::int32_t>& threshold, int first,
               int end, std::vector<candidate>& found) {
    const int width = image.width;
    const std::size_t row_length = static_cast<std::size_t>(width);
    std::vector<std::int32_t> across[3], smooth[3];
    for (int i = 0; i < 3; ++i) {
        across[i].assign(row_length, 0);
        smooth[i].assign(row_length, INT_MIN);
    }
    smooth_across(image, first - 2, across[(first - 2) % 3].data());
    smooth_across(image, first - 1, across[(first - 1) % 3].data());
    for (int y = first - 1; y <= end; ++y) {
        smooth_across(image, y + 1, across[(y + 1) % 3].data());
        smooth_down(across[(y - 1) % 3].data(), across[y % 3].data(), across[(y + 1) % 3].data(),
                    smooth[y % 3].data(), width);
        // Row y - 1 now has its smoothed neighbours above and below.
        const int row = y - 1;
        if (row < first) continue;
        const std::int32_t* up = smooth[(row - 1) % 3].data();
        const std::int32_t* mid = smooth[row % 3].data();
        const std::int32_t* down = smooth[y % 3].data();
        const std::int32_t* tile_threshold =
            threshold.data() + static_cast<std::size_t>(row / grid.tile_size) * grid.columns;
        for (int tx = 0; tx < grid.columns; ++tx) {
            const std::int32_t t = tile_threshold[tx];
            const int x_begin = std::max(2, tx * grid.tile_size);
            const int x_end = std::min(width - 2, (tx + 1) * grid.tile_size);
            for (int block = x_begin; block < x_end; block += SCAN_BLOCK) {
                const int block_end = std::min(x_end, block + SCAN_BLOCK);
                if (block_maximum(mid, block, block_end) <= t) continue;
                for (int x = block; x < block_end; ++x) {
                    const std::int32_t v = mid[x];
                    if (v <= t) continue;
                    if (v <= mid[x - 1] || v < mid[x + 1]) continue;
                    if (v <= up[x - 1] || v <= up[x] || v <= up[x + 1]) continue;
                    if (v < down[x - 1] || v < down[x] || v < down[x + 1]) continue;
                    found.push_back({x, row, 0, 0, 0});
                }
            }
        }
    }
}

// Rows of the scan a block covers.
constexpr std::size_t SCAN_ROWS_PER_BLOCK = 32;

// The local maxima of rows 2 .. height - 3 in scan order: blocks of rows run
// side by side and their lists are joined in block order.
std::vector<candidate> scan_local_maxima(const image_record& image, const sky_grid& grid, double significance) {
    std::vector<candidate> found;
    const int width = image.width, height = image.height;
    if (width < 5 || height < 5) return found;
    std::vector<std::int32_t> threshold(grid.level.size());
    for (std::size_t i = 0; i < threshold.size(); ++i) {
        const double level = grid.level[i] + (significance - SCAN_SLACK) * grid.noise[i];
        threshold[i] = static_cast<std::int32_t>(std::floor(level * SMOOTH_WEIGHT_SUM));
    }
    const std::size_t rows = static_cast<std::size_t>(height - 4);
    std::vector<std::vector<candidate>> found_in(block_count(rows, SCAN_ROWS_PER_BLOCK));
    parallel_for_blocks(rows, SCAN_ROWS_PER_BLOCK, [&](const work_block& block) {
        scan_rows(image, grid, threshold, 2 + static_cast<int>(block.begin), 2 + static_cast<int>(block.end),
                  found_in[block.index]);
    });
    for (const std::vector<candidate>& block : found_in) found.insert(found.end(), block.begin(), block.end());
    return found;
}

// Smoothed value above the sky at a pixel, ADU; false where it is undefined.
bool smoothed_excess(const image_record& image, int x, int y, double sky, double& excess) {
    std::int32_t sum = 0;
    if (!smoothed_sum_at(image, x, y, sum)) return false;
    excess = static_cast<double>(sum) / SMOOTH_WEIGHT_SUM - sky;
    return true;
}

// Smoothed value above the sky at a pixel over the valid pixels of its window
// alone, for the local maxima beside a blank core; false when they hold less
// than a quarter of the weight.
bool smoothed_excess_of_valid(const image_record& image, int x, int y, double sky, double& excess) {
    if (smoothed_excess(image, x, y, sky, excess)) return true;
    double sum = 0, weights = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const std::int32_t value = image.at(x + dx, y + dy);
            if (!pixel_is_valid(value)) continue;
            const double w = (2 - std::abs(dx)) * (2 - std::abs(dy));
            sum += w * value;
            weights += w;
        }
    }
    if (weights < SMOOTH_WEIGHT_SUM / 4) return false;
    excess = sum / weights - sky;
    return true;
}

// Gaussian sigma of the raw profile from the curvature of the logarithm of the
// smoothed profile over the 3 x 3 pixels about the peak (the two axes and the
// two diagonals), less the variance of the smoothing kernel. A Gaussian's
// logarithm is a parabola wherever its centre lies, so the measure does not
// depend on where within the pixel the star sits. 0 when a value is missing
// or not above the sky, or the profile does not fall off.
double profile_width(const image_record& image, const candidate& c) {
    double v[3][3];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            double excess = 0;
            if (!smoothed_excess(image, c.x + dx, c.y + dy, c.sky, excess) || excess <= 0) return 0;
            v[dy + 1][dx + 1] = std::log(excess);
        }
    }
    const double centre = v[1][1];
    const double along_x = v[1][0] - 2 * centre + v[1][2];
    const double along_y = v[0][1] - 2 * centre + v[2][1];
    const double diagonal = (v[0][0] - 2 * centre + v[2][2]) / 2;  // spacing sqrt 2
    const double antidiagonal = (v[0][2] - 2 * centre + v[2][0]) / 2;
    const double curvature = (along_x + along_y + diagonal + antidiagonal) / 4;
    if (curvature >= 0) return 0;
    const double smoothed_variance = -1 / curvature;
    return std::sqrt(std::max(0.0, smoothed_variance - SMOOTH_KERNEL_VARIANCE));
}

bool near_saturation(const image_record& image, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            if (is_saturated_pixel(image.at(px, py))) return true;
        }
    }
    return false;
}

// The saturated or blank core next to (x, y): the mean position of its
// connected pixels and their equivalent radius. False when none is within 2 px.
bool saturated_core(const image_record& image, int x, int y, double& core_x, double& core_y, double& radius) {
    int seed_x = -1, seed_y = -1;
    for (int dy = -2; dy <= 2 && seed_x < 0; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            if (is_saturated_pixel(image.at(px, py))) {
                seed_x = px;
                seed_y = py;
                break;
            }
        }
    }
    if (seed_x < 0) return false;
    const int x0 = std::max(0, seed_x - CORE_REACH), x1 = std::min(image.width - 1, seed_x + CORE_REACH);
    const int y0 = std::max(0, seed_y - CORE_REACH), y1 = std::min(image.height - 1, seed_y + CORE_REACH);
    const int box_width = x1 - x0 + 1;
    std::vector<bool> seen(static_cast<std::size_t>(box_width) * (y1 - y0 + 1), false);
    std::vector<std::pair<int, int>> stack{{seed_x, seed_y}};
    seen[static_cast<std::size_t>(seed_y - y0) * box_width + (seed_x - x0)] = true;
    double sum_x = 0, sum_y = 0;
    long count = 0;
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        sum_x += px;
        sum_y += py;
        ++count;
        const int next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& n : next) {
            if (n[0] < x0 || n[0] > x1 || n[1] < y0 || n[1] > y1) continue;
            const std::size_t index = static_cast<std::size_t>(n[1] - y0) * box_width + (n[0] - x0);
            if (seen[index] || !is_saturated_pixel(image.at(n[0], n[1]))) continue;
            seen[index] = true;
            stack.push_back({n[0], n[1]});
        }
    }
    core_x = sum_x / count;
    core_y = sum_y / count;
    radius = std::sqrt(count / 3.14159265358979323846);
    return true;
}

// Gaussian-weighted centre of light of the sky-subtracted smoothed image,
// iterated from (x, y): each step moves by twice the weighted mean offset
// (exact in one step for a Gaussian star as wide as the window). Pixels where
// the smoothed image is undefined (blank or past the edge) are skipped. The
// centre stays within reach of the start; a step that would leave it, or a
// window without light, ends the iteration. The smoothed values are taken
// once, over every pixel the window can cover.
void refine_centre(const image_record& image, double sky, double window_sigma, double reach, double& x, double& y) {
    const int radius = static_cast<int>(std::ceil(3 * window_sigma));
    const int half = radius + static_cast<int>(std::ceil(reach)) + 1;
    const int side = 2 * half + 1;
    const int origin_x = static_cast<int>(std::lround(x)) - half, origin_y = static_cast<int>(std::lround(y)) - half;
    std::vector<double> patch(static_cast<std::size_t>(side) * side);
    std::vector<bool> defined(patch.size());
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            double excess = 0;
            const std::size_t k = static_cast<std::size_t>(j) * side + i;
            defined[k] = smoothed_excess(image, origin_x + i, origin_y + j, sky, excess);
            patch[k] = excess;
        }
    }
    const double start_x = x, start_y = y;
    const double inverse_two_variance = 1 / (2 * window_sigma * window_sigma);
    std::vector<double> weight_x(static_cast<std::size_t>(2 * radius + 1)), weight_y(weight_x.size());
    for (int iteration = 0; iteration < CENTRE_ITERATIONS; ++iteration) {
        const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
        for (int d = -radius; d <= radius; ++d) {
            weight_x[d + radius] = std::exp(-(cx + d - x) * (cx + d - x) * inverse_two_variance);
            weight_y[d + radius] = std::exp(-(cy + d - y) * (cy + d - y) * inverse_two_variance);
        }
        double sum = 0, sum_dx = 0, sum_dy = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
            const int j = cy + dy - origin_y;
            if (j < 0 || j >= side) continue;
            for (int dx = -radius; dx <= radius; ++dx) {
                const int i = cx + dx - origin_x;
                if (i < 0 || i >= side) continue;
                const std::size_t k = static_cast<std::size_t>(j) * side + i;
                if (!defined[k]) continue;
                const double ox = cx + dx - x, oy = cy + dy - y;
                if (ox * ox + oy * oy > 9 * window_sigma * window_sigma) continue;
                const double w = weight_x[dx + radius] * weight_y[dy + radius] * patch[k];
                sum += w;
                sum_dx += w * ox;
                sum_dy += w * oy;
            }
        }
        if (sum <= 0) return;
        const double step_x = 2 * sum_dx / sum, step_y = 2 * sum_dy / sum;
        const double next_x = x + step_x, next_y = y + step_y;
        if (std::hypot(next_x - start_x, next_y - start_y) > reach) return;
        x = next_x;
        y = next_y;
        if (std::hypot(step_x, step_y) < CENTRE_TOLERANCE) return;
    }
}

// Raw light above the sky within radius of (x, y), valid pixels only.
double aperture_flux(const image_record& image, double x, double y, double radius, double sky) {
    const int x0 = std::max(0, static_cast<int>(std::floor(x - radius)));
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(x + radius)));
    const int y0 = std::max(0, static_cast<int>(std::floor(y - radius)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(y + radius)));
    double flux = 0;
    for (int py = y0; py <= y1; ++py) {
        for (int px = x0; px <= x1; ++px) {
            const double dx = px - x, dy = py - y;
            if (dx * dx + dy * dy > radius * radius) continue;
            const std::int32_t value = image.at(px, py);
            if (pixel_is_valid(value)) flux += value - sky;
        }
    }
    return flux;
}

// The star width of the image: among the widths of the most significant
// unsaturated candidates, the median of those not far below the upper ones.
// Single-pixel events can outnumber the stars among the brightest sources, so
// a plain median would take their width; the 90th percentile is a star's.
double typical_width(std::vector<double> widths) {
    if (widths.empty()) return 0;
    std::sort(widths.begin(), widths.end());
    const double upper = widths[(widths.size() * 9) / 10];
    std::vector<double> stars;
    for (double w : widths) {
        if (w >= 0.8 * upper) stars.push_back(w);
    }
    return stars[stars.size() / 2];
}

// A candidate's refined centre and its flux.
struct placed_star {
    double x = 0, y = 0;
    double flux = 0;
};

// Candidates placed per batch, and per block of a batch.
constexpr std::size_t PLACED_PER_BATCH = 256;
constexpr std::size_t PLACED_PER_BLOCK = 16;

// A saturated star is placed at the middle of its saturated or blank core,
// whose uneven edge would pull a centre of light off; any other at its
// centre of light. Its flux is taken within the aperture beyond the core.
placed_star place_star(const image_record& image, const candidate& c, bool saturated, double window_sigma,
                       double aperture) {
    placed_star placed;
    double x = c.x, y = c.y, core_radius = 0;
    if (!saturated || !saturated_core(image, c.x, c.y, x, y, core_radius)) {
        refine_centre(image, c.sky, window_sigma, 2 * window_sigma, x, y);
    }
    placed.x = x;
    placed.y = y;
    placed.flux = aperture_flux(image, x, y, std::max(aperture, core_radius + aperture), c.sky);
    return placed;
}

// The detection at the image's own pixel scale, through the 3 x 3 binomial.
star_detection detect_at_pixel_scale(const image_record& image, int max_stars, const star_detect_options& options) {
    star_detection result;
    if (max_stars <= 0 || image.width < 5 || image.height < 5 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height) {
        return result;
    }
    const sky_grid grid = sky_grid_measure(image);
    result.sky_noise = grid.pixel_noise;
    result.smoothed_noise = grid.median_noise;

    std::vector<candidate> candidates = scan_local_maxima(image, grid, options.threshold);
    std::size_t kept = 0;
    for (candidate& c : candidates) {
        c.sky = grid.level_at(c.x, c.y);
        double excess = 0;
        if (!smoothed_excess_of_valid(image, c.x, c.y, c.sky, excess)) continue;
        c.peak = excess;
        c.significance = excess / grid.noise_at(c.x, c.y);
        if (c.significance >= options.threshold) candidates[kept++] = c;
    }
    candidates.resize(kept);
    std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
        if (a.significance != b.significance) return a.significance > b.significance;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    result.candidates = static_cast<int>(candidates.size());

    std::vector<double> widths(candidates.size());
    std::vector<bool> saturated(candidates.size());
    std::vector<double> sample;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        saturated[i] = near_saturation(image, candidates[i].x, candidates[i].y);
        widths[i] = saturated[i] ? 0 : profile_width(image, candidates[i]);
        if (!saturated[i] && widths[i] >= POINT_WIDTH && static_cast<int>(sample.size()) < WIDTH_SAMPLE) {
            sample.push_back(widths[i]);
        }
    }
    result.star_width = typical_width(sample);

    const double narrow_limit = options.narrow_share * result.star_width;
    const double window_sigma =
        std::clamp(std::sqrt(result.star_width * result.star_width + SMOOTH_KERNEL_VARIANCE), 0.8, 5.0);
    const double separation = std::max(MIN_SEPARATION, SEPARATION_IN_WIDTHS * result.star_width);
    const double aperture = std::max(2.0, 2.5 * result.star_width);

    // The centre and flux of a candidate depend on nothing held before it,
    // so they are measured side by side, a batch of candidates at a time;
    // which of them are held (the star limit, the separation) is then
    // decided in order. Batches stop once the limit is reached.
    auto is_narrow = [&](std::size_t i) {
        // A saturated source without a measurable width is kept: its flat or
        // blank core is what makes the measure fail.
        const bool measured = widths[i] > 0;
        return (measured || !saturated[i]) && (widths[i] < narrow_limit || widths[i] < POINT_WIDTH);
    };
    std::vector<placed_star> placed(std::min(candidates.size(), PLACED_PER_BATCH));
    for (std::size_t first = 0; first < candidates.size(); first += PLACED_PER_BATCH) {
        const std::size_t batch = std::min(PLACED_PER_BATCH, candidates.size() - first);
        const bool holding = static_cast<int>(result.stars.size()) < max_stars;
        if (holding) {
            parallel_for_blocks(batch, PLACED_PER_BLOCK, [&](const work_block& block) {
                for (std::size_t k = block.begin; k < block.end; ++k) {
                    if (!is_narrow(first + k)) {
                        placed[k] = place_star(image, candidates[first + k], saturated[first + k], window_sigma,
                                               aperture);
                    }
                }
            });
        }
        for (std::size_t k = 0; k < batch; ++k) {
            const std::size_t i = first + k;
            if (is_narrow(i)) {
                ++result.rejected_narrow;
                continue;
            }
            if (static_cast<int>(result.stars.size()) >= max_stars) continue;
            const placed_star& p = placed[k];
            bool duplicate = false;
            for (const detected_star& held : result.stars) {
                // hypot is never below the larger offset: most held stars
                // are ruled out without it.
                const double dx = std::abs(held.x - p.x), dy = std::abs(held.y - p.y);
                if (dx >= separation || dy >= separation) continue;
                if (std::hypot(dx, dy) < separation) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) continue;
            const candidate& c = candidates[i];
            detected_star star;
            star.x = p.x;
            star.y = p.y;
            star.peak_x = c.x;
            star.peak_y = c.y;
            star.peak = c.peak;
            star.significance = c.significance;
            star.width = widths[i];
            star.saturated = saturated[i];
            star.flux = p.flux;
            result.stars.push_back(star);
        }
    }
    return result;
}

// Faint wide stars: where the sources found at the image's own scale are
// few, the stars may be far wider than the 3 x 3 filter, so that each is
// found as the noise peaks within it. The image is then averaged over
// blocks of 2, 3 and 4 pixels, which with the 3 x 3 filter after it makes a
// filter of about 0.76 times the block across. Of the blocks whose stars
// measure wider than their filter (matched to stars rather than to noise,
// whose peaks measure narrower), the one that finds most stars is taken; its
// stars are then centred and measured on the full image. Where no block
// resolves its stars, the stars are sharp and the image's own scale stands.

// At least this many sources of star width at the image's scale: the wide
// search is not made.
constexpr int WELL_FOUND = 100;
constexpr int BLOCK_SIZES[] = {2, 3, 4};
// The stars of a block measure at least this wide, in blocks: wider than
// its filter, so that its peaks are stars and not noise.
constexpr double RESOLVED_IN_BLOCKS = 1.2;
// Wide faint stars measure their width poorly: only sources far narrower
// than the others are refused there (a hot pixel is a point in every block).
constexpr double WIDE_NARROW_SHARE = 0.6;
// Sources at the image's own scale narrower than this share of the block's
// stars are the noise peaks within them.
constexpr double NOISE_WIDTH_SHARE = 0.5;

// The image averaged over size x size blocks: saturated where one pixel of
// the block is, blank where one is not valid, so that both stay what they
// are at the coarser scale.
image_record block_means(const image_record& image, int size) {
    image_record blocks;
    blocks.width = image.width / size;
    blocks.height = image.height / size;
    blocks.pixels.assign(static_cast<std::size_t>(blocks.width) * blocks.height, BLANK_VALUE);
    const int area = size * size;
    parallel_for_blocks(static_cast<std::size_t>(blocks.height), 16, [&](const work_block& rows) {
        for (std::size_t by = rows.begin; by < rows.end; ++by) {
            std::int32_t* out = blocks.pixels.data() + by * blocks.width;
            for (int bx = 0; bx < blocks.width; ++bx) {
                std::int64_t sum = 0;
                bool blank = false, saturated = false;
                for (int j = 0; j < size; ++j) {
                    const std::int32_t* p = image.pixels.data() + (by * size + j) * image.width + bx * size;
                    for (int i = 0; i < size; ++i) {
                        blank = blank || !pixel_is_valid(p[i]);
                        saturated = saturated || p[i] >= PIXEL_VALID_MAX;
                        sum += p[i];
                    }
                }
                if (!blank) out[bx] = saturated ? PIXEL_VALID_MAX : static_cast<std::int32_t>((sum + area / 2) / area);
            }
        }
    });
    return blocks;
}

// A block's stars on the full image: the block's centre as the start, the
// centre of light (or the saturated core) on the full image with a window
// of the stars' own width, the flux within their aperture.
star_detection on_full_image(const image_record& image, const star_detection& found, int size) {
    star_detection result = found;
    const double box_variance = (size * size - 1) / 12.0;
    auto full_width = [&](double width) {
        return width > 0 ? std::sqrt(std::max(0.25, width * size * width * size - box_variance)) : 0.0;
    };
    result.star_width = full_width(found.star_width);
    const sky_grid grid = sky_grid_measure(image);
    result.sky_noise = grid.pixel_noise;
    const double window_sigma = std::sqrt(result.star_width * result.star_width + SMOOTH_KERNEL_VARIANCE);
    const double aperture = std::max(2.0, 2.5 * result.star_width);
    parallel_for_blocks(result.stars.size(), PLACED_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t k = block.begin; k < block.end; ++k) {
            detected_star& star = result.stars[k];
            double x = (star.x + 0.5) * size - 0.5, y = (star.y + 0.5) * size - 0.5;
            const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
            const double sky = grid.level_at(px, py);
            double core_radius = 0;
            if (!star.saturated || !saturated_core(image, px, py, x, y, core_radius)) {
                refine_centre(image, sky, window_sigma, 2 * window_sigma, x, y);
            }
            star.x = x;
            star.y = y;
            star.peak_x = std::clamp(static_cast<int>(std::lround(x)), 0, image.width - 1);
            star.peak_y = std::clamp(static_cast<int>(std::lround(y)), 0, image.height - 1);
            star.width = full_width(star.width);
            star.flux = aperture_flux(image, x, y, std::max(aperture, core_radius + aperture), sky);
        }
    });
    return result;
}

}  // namespace

star_detection star_detect(const image_record& image, int max_stars, const star_detect_options& options) {
    star_detection result = detect_at_pixel_scale(image, max_stars, options);
    if (result.candidates - result.rejected_narrow >= WELL_FOUND || max_stars <= 0) return result;
    star_detect_options wide = options;
    wide.narrow_share = std::min(options.narrow_share, WIDE_NARROW_SHARE);
    int best_size = 1;
    star_detection best;
    for (const int size : BLOCK_SIZES) {
        if (image.width / size < 16 || image.height / size < 16) break;
        star_detection found = detect_at_pixel_scale(block_means(image, size), max_stars, wide);
        // Stars that the block resolves no better than its filter: the
        // stars are no wider than the scale below.
        if (found.star_width < RESOLVED_IN_BLOCKS) break;
        if (found.stars.size() > best.stars.size()) {
            best = std::move(found);
            best_size = size;
        }
    }
    if (best_size == 1) return result;
    star_detection wide_found = on_full_image(image, best, best_size);
    // Stars the image's own scale measured about as wide are its stars too,
    // found at a filter that suits them well enough: its list stands.
    // Measured far narrower, they were noise peaks within the stars.
    if (result.star_width >= NOISE_WIDTH_SHARE * wide_found.star_width) return result;
    return wide_found;
}
