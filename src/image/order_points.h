// SPDX-License-Identifier: GPL-3.0-or-later
// Exact order statistics of a sample of finite floats: the values that a
// sorted copy would hold at given ranks, found digit by digit (11, 11 and 10
// bits of each value's order key) by counting passes over the sample
// instead of reordering it: the first digit in blocks side by side, then
// each rank's lower digits on a thread of its own.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The value at each rank (below sample.size()) of the sample once in order;
// both zeros count as +0. The sample holds no NaN.
std::vector<float> order_points(std::span<const float> sample, std::span<const std::size_t> ranks);
