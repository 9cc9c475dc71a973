// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/value_survey.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/value_mapping.h"
#include "image/wide_vectors.h"

namespace {

// Values a block of the survey's own pass covers.
constexpr std::size_t VALUES_PER_BLOCK = std::size_t(1) << 16;

constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace

// Member order matters here: step_ and block_size_ feed the later sizes, and smallest_ and
// largest_ take theirs from finite_. The step comes from count, before it is known whether the
// values are finite. For 1000000 values it is 1000000 / 262144 = 3, and the sample gets (1000000 +
// 2) / 3 = 333334 places.
value_survey::value_survey(std::size_t count, std::size_t block_size)
    : count_(count),
      block_size_(std::max<std::size_t>(block_size, 1)),
      step_(std::max<std::size_t>(1, count / VALUE_SAMPLE_SIZE)),
      finite_(block_count(count, block_size_), 0),
      smallest_(finite_.size(), INF),
      largest_(finite_.size(), -INF),
      sample_((count + step_ - 1) / step_) {}

namespace {

LOOP_BODY block_summary summary_loop(const float* values, std::size_t count) {
    std::uint32_t finite = 0;  // an image's count (IMAGE_MAX_PIXELS) fits in 32 bits
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(values[i]);
        // The mask is -1 for a value that is not finite and 0 otherwise, so adding 1 counts 0 or 1
        // without a branch.
        finite += static_cast<std::uint32_t>(not_finite_mask(bits) + 1);
        low = std::min(low, smallest_candidate(bits));
        high = std::max(high, largest_candidate(bits));
    }
    return {finite, low, high};
}

#if WIDE_VECTORS_BUILT
// The always-inlined summary_loop is built again here for AVX2, so this may be called only where
// wide_vectors_available() is true.
WIDE_VECTORS_TARGET block_summary summary_wide(const float* values, std::size_t count) {
    return summary_loop(values, count);
}
#endif

float value_of(float value) { return value; }
float value_of(std::int32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

block_summary summary_of(const float* values, std::size_t count) {
#if WIDE_VECTORS_BUILT
    if (wide_vectors_available()) return summary_wide(values, count);
#endif
    return summary_loop(values, count);
}

void value_survey::note(const work_block& block, const float* values) {
    note(block, summary_of(values, block.end - block.begin), values);
}

void value_survey::note(const work_block& block, const block_summary& summary, const float* values) {
    note_summarised(block, summary, values);
}

void value_survey::note(const work_block& block, const block_summary& summary, const std::int32_t* bits) {
    note_summarised(block, summary, bits);
}

// Each block writes only its own elements and its own sample places, so blocks can be noted at the
// same time without a lock.
template <class Value>
void value_survey::note_summarised(const work_block& block, const block_summary& summary, const Value* values) {
    finite_[block.index] = summary.finite;
    // The extreme keys of a block without finite values would decode to NaN, so the infinities are
    // stored instead.
    smallest_[block.index] = summary.finite > 0 ? value_of_survey_key(summary.smallest_key) : INF;
    largest_[block.index] = summary.finite > 0 ? value_of_survey_key(summary.largest_key) : -INF;
    // The values at positions 0, step, 2 step, ...: the sample when all are finite.
    float* const sample = sample_.data();
    // Starts at the first multiple of step_ at or after the block's begin. With step 3 and begin
    // 65536 that is 65538, read from values[2] and put in sample place 21846.
    for (std::size_t i = (block.begin + step_ - 1) / step_ * step_; i < block.end; i += step_) {
        sample[i / step_] = value_of(values[i - block.begin]);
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

// Places may hold NaN or infinities when some value is not finite, so the sample is then withheld.
// Otherwise it is moved out: take it once.
std::vector<float> value_survey::take_sample() {
    if (finite() != count_) return {};
    return std::move(sample_);
}

value_survey survey_of(std::span<const float> values) {
    // The survey and the loop must share one block size, since note() files its results by
    // block.index.
    value_survey survey(values.size(), VALUES_PER_BLOCK);
    const float* const data = values.data();
    parallel_for_blocks(values.size(), VALUES_PER_BLOCK,
                        [&](const work_block& block) { survey.note(block, data + block.begin); });
    return survey;
}
