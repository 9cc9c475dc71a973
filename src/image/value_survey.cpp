// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/value_survey.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/value_mapping.h"

namespace {

// Values a block of the survey's own pass covers.
constexpr std::size_t VALUES_PER_BLOCK = std::size_t(1) << 16;

constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace

value_survey::value_survey(std::size_t count, std::size_t block_size)
    : count_(count),
      block_size_(std::max<std::size_t>(block_size, 1)),
      step_(std::max<std::size_t>(1, count / VALUE_SAMPLE_SIZE)),
      finite_(block_count(count, block_size_), 0),
      smallest_(finite_.size(), INF),
      largest_(finite_.size(), -INF),
      sample_((count + step_ - 1) / step_) {}

void value_survey::note(const work_block& block, const float* values) {
    const std::size_t count = block.end - block.begin;
    std::size_t finite = 0;
    float low = INF, high = -INF;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = values[i];
        if (!std::isfinite(value)) continue;
        ++finite;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    finite_[block.index] = finite;
    smallest_[block.index] = low;
    largest_[block.index] = high;
    // The values at positions 0, step, 2 step, ...: the sample when all are finite.
    float* const sample = sample_.data();
    for (std::size_t i = (block.begin + step_ - 1) / step_ * step_; i < block.end; i += step_) {
        sample[i / step_] = values[i - block.begin];
    }
}

std::size_t value_survey::finite() const {
    std::size_t total = 0;
    for (const std::size_t n : finite_) total += n;
    return total;
}

double value_survey::smallest() const {
    double low = INF;
    for (std::size_t b = 0; b < finite_.size(); ++b) {
        if (finite_[b] > 0) low = std::min(low, static_cast<double>(smallest_[b]));
    }
    return low;
}

double value_survey::largest() const {
    double high = -INF;
    for (std::size_t b = 0; b < finite_.size(); ++b) {
        if (finite_[b] > 0) high = std::max(high, static_cast<double>(largest_[b]));
    }
    return high;
}

std::vector<float> value_survey::take_sample() {
    if (finite() != count_) return {};
    return std::move(sample_);
}

value_survey survey_of(std::span<const float> values) {
    value_survey survey(values.size(), VALUES_PER_BLOCK);
    const float* const data = values.data();
    parallel_for_blocks(values.size(), VALUES_PER_BLOCK,
                        [&](const work_block& block) { survey.note(block, data + block.begin); });
    return survey;
}
