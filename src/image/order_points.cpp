// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/order_points.h"

#include <array>
#include <bit>
#include <cstdint>

#include "platform/parallel_blocks.h"

namespace {

// The key's digits, most significant first: 11, 11 and 10 bits.
constexpr int DIGIT_SHIFT[3] = {21, 10, 0};
constexpr int DIGIT_BITS[3] = {11, 11, 10};
constexpr std::size_t MOST_BUCKETS = std::size_t(1) << 11;

// Counts a level keeps apart, added at the end: runs of equal digits (a
// narrow sky) then do not wait on one counter.
constexpr std::size_t INTERLEAVED = 4;
using level_counts = std::array<std::array<std::uint32_t, MOST_BUCKETS>, INTERLEAVED>;

// A key whose unsigned order is the value's: the sign bit turned round for
// a positive value, every bit for a negative one. -0 is taken as +0.
std::uint32_t order_key(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float value_of_key(std::uint32_t key) {
    return std::bit_cast<float>(key & 0x80000000u ? key & 0x7FFFFFFFu : ~key);
}

// The digit of the bucket that holds rank (counted from 0) among the
// buckets' summed counts, and rank's place within it.
std::uint32_t bucket_of(const level_counts& counts, std::size_t buckets, std::size_t rank, std::size_t& within) {
    std::size_t before = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        std::size_t n = 0;
        for (const auto& part : counts) n += part[b];
        if (rank < before + n) {
            within = rank - before;
            return static_cast<std::uint32_t>(b);
        }
        before += n;
    }
    within = 0;
    return static_cast<std::uint32_t>(buckets - 1);  // not reached for a rank within the sample
}

// Counts the digit at level (1 or 2) of the keys whose digits above it are
// prefix.
void count_level(const std::vector<std::uint32_t>& keys, int level, std::uint32_t prefix, level_counts& counts) {
    for (auto& part : counts) part.fill(0);
    const int shift = DIGIT_SHIFT[level];
    const std::uint32_t mask = (std::uint32_t(1) << DIGIT_BITS[level]) - 1;
    std::size_t k = 0;
    const int above = shift + DIGIT_BITS[level];
    for (const std::uint32_t key : keys) {
        if (key >> above == prefix) ++counts[k++ % INTERLEAVED][(key >> shift) & mask];
    }
}

}  // namespace

namespace {

// Keys a block of the first pass makes and counts.
constexpr std::size_t KEYS_PER_BLOCK = std::size_t(1) << 14;

// The keys of the sample, and the counts of their first digit: blocks side
// by side, each counting into its own counts, added up in block order.
level_counts first_level(std::span<const float> sample, std::vector<std::uint32_t>& keys) {
    const std::size_t blocks = block_count(sample.size(), KEYS_PER_BLOCK);
    std::vector<std::array<std::uint32_t, MOST_BUCKETS>> block_counts(blocks);
    parallel_for_blocks(sample.size(), KEYS_PER_BLOCK, [&](const work_block& block) {
        std::array<std::uint32_t, MOST_BUCKETS>& counts = block_counts[block.index];
        counts.fill(0);
        for (std::size_t i = block.begin; i < block.end; ++i) {
            keys[i] = order_key(sample[i]);
            ++counts[keys[i] >> DIGIT_SHIFT[0]];
        }
    });
    level_counts top{};
    for (const auto& counts : block_counts) {
        for (std::size_t b = 0; b < MOST_BUCKETS; ++b) top[0][b] += counts[b];
    }
    return top;
}

}  // namespace

std::vector<float> order_points(std::span<const float> sample, std::span<const std::size_t> ranks) {
    std::vector<std::uint32_t> keys(sample.size());
    const level_counts top = first_level(sample, keys);
    // Each rank's lower digits on a thread of its own.
    std::vector<float> points(ranks.size());
    parallel_for_blocks(ranks.size(), 1, [&](const work_block& block) {
        const std::size_t rank = ranks[block.index];
        level_counts counts;
        std::size_t within = 0;
        std::uint32_t prefix = bucket_of(top, MOST_BUCKETS, rank, within);
        for (int level = 1; level < 3; ++level) {
            count_level(keys, level, prefix, counts);
            const std::size_t rest = within;
            prefix = prefix << DIGIT_BITS[level] | bucket_of(counts, std::size_t(1) << DIGIT_BITS[level], rest, within);
        }
        points[block.index] = value_of_key(prefix);
    });
    return points;
}
