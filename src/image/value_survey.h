// SPDX-License-Identifier: GPL-3.0-or-later
// What the value rule needs to know of an image's values, noted block by
// block as they are read (or in a pass of its own): how many are finite,
// the smallest and the largest, and, while every value is finite, the
// regular sample of the robust range, so that the rule is chosen without
// another pass over the values.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/parallel_blocks.h"

class value_survey {
public:
    // For count values noted in blocks of block_size: block i covers
    // [i * block_size, min(count, (i + 1) * block_size)).
    value_survey(std::size_t count, std::size_t block_size);

    // Notes one block's values (values points at the block's first), from
    // any thread, each block once.
    void note(const work_block& block, const float* values);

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
