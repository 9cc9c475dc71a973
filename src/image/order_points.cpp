// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/order_points.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

constexpr std::size_t BUCKETS = std::size_t(1) << 16;

// A key whose unsigned order is the value's: the sign bit turned round for
// a positive value, every bit for a negative one. -0 is taken as +0.
std::uint32_t order_key(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float value_of_key(std::uint32_t key) {
    return std::bit_cast<float>(key & 0x80000000u ? key & 0x7FFFFFFFu : ~key);
}

// The bucket that holds rank (counted from 0), and rank's place within it.
std::size_t bucket_of(const std::vector<std::uint32_t>& counts, std::size_t rank, std::size_t& within) {
    std::size_t before = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
        if (rank < before + counts[b]) {
            within = rank - before;
            return b;
        }
        before += counts[b];
    }
    within = 0;
    return counts.size() - 1;  // not reached for a rank within the sample
}

}  // namespace

std::vector<float> order_points(std::span<const float> sample, std::span<const std::size_t> ranks) {
    std::vector<std::uint32_t> upper(BUCKETS, 0);
    for (const float value : sample) ++upper[order_key(value) >> 16];
    std::vector<float> points;
    points.reserve(ranks.size());
    std::vector<std::uint32_t> lower(BUCKETS);
    for (const std::size_t rank : ranks) {
        std::size_t within = 0;
        const auto high = static_cast<std::uint32_t>(bucket_of(upper, rank, within));
        std::fill(lower.begin(), lower.end(), 0u);
        for (const float value : sample) {
            const std::uint32_t key = order_key(value);
            if (key >> 16 == high) ++lower[key & 0xFFFFu];
        }
        std::size_t unused = 0;
        const auto low = static_cast<std::uint32_t>(bucket_of(lower, within, unused));
        points.push_back(value_of_key(high << 16 | low));
    }
    return points;
}
