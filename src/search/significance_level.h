// SPDX-License-Identifier: GPL-3.0-or-later
// The level the significance image has on empty sky, block by block. Where
// the subtraction leaves the sky a little above or below zero, the whole
// significance image stands off zero by up to a standard deviation; a
// threshold counted from zero then drops faint sources on sky left low (and
// lifts noise where it is left high). The peaks are counted from this level.
#pragma once

#include <vector>

#include "search/half_plane.h"

struct significance_level {
    int block = 0;  // side of a block, px
    int columns = 0, rows = 0;
    std::vector<float> medians;  // a block's median, row by row

    // Bilinear between the blocks' centres, held beyond the outer ones; 0
    // when nothing was measured.
    double at(int x, int y) const;
};

// The median of each block x block square's finite values (every second
// pixel of every second row); a block with fewer than a quarter of those
// finite takes the median of all blocks that have enough, and with no such
// block nothing is measured (at() gives 0). The result does not depend on
// the thread count.
significance_level measure_significance_level(const half_plane& significance, int width, int height,
                                              int block);
