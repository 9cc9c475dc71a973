// SPDX-License-Identifier: GPL-3.0-or-later
// What the value rule needs to know of an image's values, noted block by
// block as they are read (or in a pass of its own): how many are finite,
// the smallest and the largest, and, while every value is finite, the
// regular sample of the robust range, so that the rule is chosen without
// another pass over the values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/parallel_blocks.h"

// A float's bits as a signed integer whose order is the value's, -0 taken as
// +0: the smallest and the largest of a block are then integer minima and
// maxima, which vectorise where those of floats (with NaN left out) do not.
constexpr std::int32_t survey_key(std::uint32_t bits) {
    const auto value = static_cast<std::int32_t>(bits == 0x80000000u ? 0u : bits);
    return value ^ ((value >> 31) & 0x7FFFFFFF);
}

// The float of a key.
constexpr float value_of_survey_key(std::int32_t key) {
    return std::bit_cast<float>(key ^ ((key >> 31) & 0x7FFFFFFF));
}

// -1 for the bits of a value that is not finite (NaN, an infinity), else 0.
constexpr std::int32_t not_finite_mask(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u ? -1 : 0;
}

// The keys a value offers to a block's smallest and largest: a value that is
// not finite offers the keys' extremes, which no finite value loses to. In
// masks rather than choices, so that the loops vectorise.
constexpr std::int32_t smallest_candidate(std::uint32_t bits) {
    const std::int32_t out = not_finite_mask(bits);
    return (survey_key(bits) & ~out) | (out & std::numeric_limits<std::int32_t>::max());
}
constexpr std::int32_t largest_candidate(std::uint32_t bits) {
    const std::int32_t out = not_finite_mask(bits);
    return (survey_key(bits) & ~out) | (out & std::numeric_limits<std::int32_t>::min());
}

// What one block of values holds: how many are finite and the keys of the
// smallest and the largest of those (the keys' extremes when none is).
struct block_summary {
    std::size_t finite = 0;
    std::int32_t smallest_key = std::numeric_limits<std::int32_t>::max();
    std::int32_t largest_key = std::numeric_limits<std::int32_t>::min();
};

// The summary of count values.
block_summary summary_of(const float* values, std::size_t count);

class value_survey {
public:
    // For count values noted in blocks of block_size: block i covers
    // [i * block_size, min(count, (i + 1) * block_size)).
    value_survey(std::size_t count, std::size_t block_size);

    // Notes one block's values (values points at the block's first), from
    // any thread, each block once.
    void note(const work_block& block, const float* values);
    // The same for a block whose summary the reader found as it made the
    // values; the values are floats, or their bits in 32-bit integers.
    void note(const work_block& block, const block_summary& summary, const float* values);
    void note(const work_block& block, const block_summary& summary, const std::int32_t* bits);

    // Once every block is noted:
    std::size_t block_size() const { return block_size_; }
    std::size_t finite() const;
    double smallest() const;  // +infinity when none is finite
    double largest() const;   // -infinity when none is finite
    const std::vector<std::size_t>& finite_per_block() const { return finite_; }
    // The regular sample (value_mapping.h) when every value is finite: each
    // step-th value, step count / VALUE_SAMPLE_SIZE (at least 1); empty when
    // some value is not finite.
    std::vector<float> take_sample();

private:
    template <class Value>
    void note_summarised(const work_block& block, const block_summary& summary, const Value* values);

    std::size_t count_;
    std::size_t block_size_;
    std::size_t step_;
    std::vector<std::size_t> finite_;
    std::vector<float> smallest_;
    std::vector<float> largest_;
    std::vector<float> sample_;
};

// The survey of values in a pass of its own, in blocks side by side.
value_survey survey_of(std::span<const float> values);
