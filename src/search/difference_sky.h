// SPDX-License-Identifier: GPL-3.0-or-later
// The level a difference has on empty sky, as a smooth surface across the
// frame. The kernel fit's background, fitted on stamps about stars with the
// kernel's sum held at the stars' aperture light ratio, also takes up the
// part of the stars' light in the stamps that the kernel's shape cannot
// give (the wider image's wings), and leaves the whole sky off zero by a
// tenth of its noise or more; the sky itself says where the level is.
#pragma once

#include <vector>

struct difference_sky {
    bool measured = false;
    int spatial_order = 0;
    // Per component (1; u, v; u^2, u v, v^2 with the position scaled to
    // [-1, 1] across the frame, as spatial_weights gives them).
    std::vector<double> components;
    int blocks_used = 0;

    double at(int x, int y, int width, int height) const;
};

// The median of each block x block square's finite values (every second
// pixel of every second row), clipped in rounds at 3 robust deviations
// about itself, and a surface of spatial_order (0, 1 or 2)
// fitted to the medians of the blocks with at least a quarter of their
// samples finite, blocks beyond 3 robust deviations of the fit dropped once
// (a galaxy's core, a large saturated star). The clipped median is all but
// unmoved by the sparse residuals of stars and sources, and the
// difference's sky noise is symmetric about its level. Not measured with fewer blocks than unknowns + 2.
difference_sky measure_difference_sky(const std::vector<float>& difference, int width, int height, int block,
                                      int spatial_order);

// Subtracts the surface from every finite pixel.
void subtract_difference_sky(std::vector<float>& difference, int width, int height, const difference_sky& sky);
