// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/value_mapping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "image/image_record.h"
#include "image/order_points.h"
#include "image/value_survey.h"
#include "image/wide_vectors.h"
#include "platform/parallel_blocks.h"

namespace {

// Values a block of the passes over the values covers.
constexpr std::size_t VALUES_PER_BLOCK = std::size_t(1) << 16;

// Every step-th finite value (the 0th, the step-th, ...), in order. Each
// block writes its own part: the finite values before it say which of its
// own are taken and where they go.
// value(i) is the i-th of count values.
template <class Value>
std::vector<float> regular_sample(std::size_t count, Value value, const value_survey& survey) {
    const std::size_t finite = survey.finite();
    const std::size_t step = std::max<std::size_t>(1, finite / VALUE_SAMPLE_SIZE);
    const std::vector<std::size_t>& finite_per_block = survey.finite_per_block();
    const std::size_t blocks = finite_per_block.size();
    std::vector<std::size_t> seen_before(blocks, 0);
    for (std::size_t b = 1; b < blocks; ++b) seen_before[b] = seen_before[b - 1] + finite_per_block[b - 1];
    std::vector<float> sample((finite + step - 1) / step);
    float* const out = sample.data();
    parallel_for_blocks(count, survey.block_size(), [&](const work_block& block) {
        std::size_t seen = seen_before[block.index];
        std::size_t taken = (seen + step - 1) / step;
        if (finite_per_block[block.index] == block.end - block.begin) {
            // All finite: the taken values lie step apart.
            for (std::size_t i = block.begin + taken * step - seen; i < block.end; i += step) out[taken++] = value(i);
            return;
        }
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const float v = value(i);
            if (!std::isfinite(v)) continue;
            if (seen++ % step == 0) out[taken++] = v;
        }
    });
    return sample;
}

// The float whose bits a pixel's place holds.
float value_of_bits(std::int32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The index below which share of the sample lies.
std::size_t index_of(const std::vector<float>& sample, double share) {
    return static_cast<std::size_t>(share * static_cast<double>(sample.size() - 1));
}

// value (at most 2^51 in size, or NaN) rounded to the nearest whole number,
// halves to even, as std::nearbyint rounds in the default mode: adding and
// taking away 1.5 x 2^52 leaves no fraction in a double's 53 bits.
double rounded(double value) {
    constexpr double SHIFT = 6755399441055744.0;  // 1.5 x 2^52
    return (value + SHIFT) - SHIFT;
}

}  // namespace

value_mapping value_mapping_of(std::span<const float> values, bool integer_data) {
    return value_mapping_of(values, survey_of(values), integer_data);
}

namespace {

// The mapping from the survey; sample_of() takes the regular sample from
// the values when the survey has none.
template <class Sample>
value_mapping mapping_of_survey(value_survey survey, bool integer_data, Sample sample_of) {
    value_mapping mapping;
    if (survey.finite() == 0) return mapping;  // all blank, whatever the rule
    const double smallest = survey.smallest(), largest = survey.largest();
    if (integer_data && largest <= PIXEL_VALID_MAX) return mapping;
    if (!integer_data && smallest >= 0.0 && largest <= 1.0) {
        mapping.rule = value_rule::unit_range;
        return mapping;
    }
    mapping.rule = value_rule::robust_range;
    std::vector<float> sample = survey.take_sample();
    if (sample.empty()) sample = sample_of(survey);
    const std::size_t ranks[] = {index_of(sample, 0.5), index_of(sample, 0.1587), index_of(sample, VALUE_LOW_SHARE)};
    const std::vector<float> points = order_points(sample, ranks);
    const double median = points[0], noise_point = points[1];
    mapping.low = points[2];
    const double noise = median - noise_point;
    double top = largest;
    if (noise > 0.0) {
        top = std::min(top, mapping.low + (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / VALUE_LEVELS_PER_NOISE * noise);
    }
    mapping.scale = top > mapping.low ? (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / (top - mapping.low) : 0.0;
    return mapping;
}

}  // namespace

value_mapping value_mapping_of(std::span<const float> values, value_survey survey, bool integer_data) {
    return mapping_of_survey(std::move(survey), integer_data, [values](const value_survey& s) {
        return regular_sample(values.size(), [data = values.data()](std::size_t i) { return data[i]; }, s);
    });
}

value_mapping value_mapping_of_bits(std::span<const std::int32_t> bits, value_survey survey, bool integer_data) {
    return mapping_of_survey(std::move(survey), integer_data, [bits](const value_survey& s) {
        return regular_sample(bits.size(), [data = bits.data()](std::size_t i) { return value_of_bits(data[i]); }, s);
    });
}

namespace {

// level within [lowest, highest]; NaN becomes lowest.
double bounded(double level, double lowest, double highest) { return std::max(lowest, std::min(level, highest)); }

// The working pixel of a level that is to be whole and in range, blank
// otherwise (NaN and infinities too). Bounding the level first changes no
// pixel and keeps the loops free of branches, so that they vectorise.
std::int32_t whole_level(double level) {
    const auto whole = static_cast<std::int32_t>(
        rounded(bounded(level, double(PIXEL_VALID_MIN - 1), double(PIXEL_VALID_MAX + 1))));
    return whole >= PIXEL_VALID_MIN && whole <= PIXEL_VALID_MAX ? whole : BLANK_VALUE;
}

std::int32_t as_they_are_pixel(float value) { return whole_level(value); }

std::int32_t unit_range_pixel(float value) { return whole_level(value * double(PIXEL_VALID_MAX)); }

// Levels below the low point are 1 and above the top 65535 (bounded first,
// as above); NaN and infinities blank.
std::int32_t robust_range_pixel(double low, double scale, float value) {
    const double offset = bounded((value - low) * scale, -1.0, double(PIXEL_VALID_MAX));
    const auto level = static_cast<std::int32_t>(PIXEL_VALID_MIN + rounded(offset));
    const std::int32_t pixel = std::min(std::max(level, PIXEL_VALID_MIN), PIXEL_VALID_MAX);
    return std::fabs(value) <= std::numeric_limits<float>::max() ? pixel : BLANK_VALUE;
}

}  // namespace

std::int32_t mapped_pixel(const value_mapping& mapping, float value) {
    switch (mapping.rule) {
        case value_rule::as_they_are: return as_they_are_pixel(value);
        case value_rule::unit_range: return unit_range_pixel(value);
        case value_rule::robust_range: return robust_range_pixel(mapping.low, mapping.scale, value);
    }
    return BLANK_VALUE;
}

namespace {

// The pixels of count values (value(i) the i-th) into to: one loop for each
// rule, so that the rule is not asked again for every value.
template <class Value>
LOOP_BODY void map_loop(const value_mapping& mapping, Value value, std::int32_t* to, std::size_t count) {
    const double low = mapping.low, scale = mapping.scale;
    switch (mapping.rule) {
        case value_rule::as_they_are:
            for (std::size_t i = 0; i < count; ++i) to[i] = as_they_are_pixel(value(i));
            break;
        case value_rule::unit_range:
            for (std::size_t i = 0; i < count; ++i) to[i] = unit_range_pixel(value(i));
            break;
        case value_rule::robust_range:
            for (std::size_t i = 0; i < count; ++i) to[i] = robust_range_pixel(low, scale, value(i));
            break;
    }
}

LOOP_BODY void map_range_in(const value_mapping& mapping, const float* from, std::int32_t* to, std::size_t count) {
    map_loop(mapping, [from](std::size_t i) { return from[i]; }, to, count);
}

// In place: each place holds its value's float bits and is given its pixel.
LOOP_BODY void map_bits_in(const value_mapping& mapping, std::int32_t* places, std::size_t count) {
    map_loop(mapping, [places](std::size_t i) { return std::bit_cast<float>(places[i]); }, places, count);
}

#if WIDE_VECTORS_BUILT
WIDE_VECTORS_TARGET void map_range_wide(const value_mapping& mapping, const float* from, std::int32_t* to,
                                        std::size_t count) {
    map_range_in(mapping, from, to, count);
}

WIDE_VECTORS_TARGET void map_bits_wide(const value_mapping& mapping, std::int32_t* places, std::size_t count) {
    map_bits_in(mapping, places, count);
}
#endif

void map_range(const value_mapping& mapping, const float* from, std::int32_t* to, std::size_t count) {
#if WIDE_VECTORS_BUILT
    if (wide_vectors_available()) return map_range_wide(mapping, from, to, count);
#endif
    map_range_in(mapping, from, to, count);
}

void map_bits(const value_mapping& mapping, std::int32_t* places, std::size_t count) {
#if WIDE_VECTORS_BUILT
    if (wide_vectors_available()) return map_bits_wide(mapping, places, count);
#endif
    map_bits_in(mapping, places, count);
}

// Pixels the counting map makes at once before it counts them, while they
// are still in the nearest cache.
constexpr std::size_t PIXELS_PER_COUNTED_RUN = 4096;
// Values a block of the counting map covers: blocks many more than threads,
// so that a thread the machine holds back leaves its share to the others.
constexpr std::size_t VALUES_PER_COUNTED_BLOCK = std::size_t(1) << 18;
// Counts a block of the histograms' sum adds up.
constexpr std::size_t COUNTS_PER_SUMMED_BLOCK = 4096;

// Histograms for blocks that run at the same time: a block takes one that
// no running block holds, counts into it and gives it back, so that there
// are as many as blocks ever ran at once (the threads), not one a block.
class histogram_slots {
public:
    std::vector<std::uint32_t>* take() {
        std::lock_guard lock(lock_);
        if (free_.empty()) {
            all_.push_back(std::make_unique<std::vector<std::uint32_t>>(std::size_t(PIXEL_VALID_MAX) + 1, 0));
            return all_.back().get();
        }
        std::vector<std::uint32_t>* histogram = free_.back();
        free_.pop_back();
        return histogram;
    }

    void give_back(std::vector<std::uint32_t>* histogram) {
        std::lock_guard lock(lock_);
        free_.push_back(histogram);
    }

    // Their sum, in blocks of counts side by side (once no block holds one).
    std::vector<std::uint32_t> sum() const {
        std::vector<std::uint32_t> total(std::size_t(PIXEL_VALID_MAX) + 1, 0);
        parallel_for_blocks(total.size(), COUNTS_PER_SUMMED_BLOCK, [&](const work_block& block) {
            for (const auto& histogram : all_) {
                const std::uint32_t* counts = histogram->data();
                for (std::size_t v = block.begin; v < block.end; ++v) total[v] += counts[v];
            }
        });
        return total;
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> all_;
    std::vector<std::vector<std::uint32_t>*> free_;
};

}  // namespace

void map_values(const value_mapping& mapping, std::span<const float> values, std::span<std::int32_t> pixels) {
    const float* const from = values.data();
    std::int32_t* const to = pixels.data();
    parallel_for_blocks(values.size(), VALUES_PER_BLOCK,
                        [&](const work_block& block) {
        map_range(mapping, from + block.begin, to + block.begin, block.end - block.begin);
    });
}

namespace {

// The counting map: make_run(begin, end) makes the pixels of [begin, end),
// then they are counted while still in the nearest cache. Integer counts add
// up to the same whichever histogram a block counts into.
template <class MakeRun>
std::vector<std::uint32_t> counted_runs(std::size_t count, const std::int32_t* pixels, MakeRun make_run) {
    histogram_slots slots;
    parallel_for_blocks(count, VALUES_PER_COUNTED_BLOCK, [&](const work_block& block) {
        std::vector<std::uint32_t>* histogram = slots.take();
        std::uint32_t* const counts = histogram->data();
        for (std::size_t begin = block.begin; begin < block.end; begin += PIXELS_PER_COUNTED_RUN) {
            const std::size_t end = std::min(block.end, begin + PIXELS_PER_COUNTED_RUN);
            make_run(begin, end);
            for (std::size_t i = begin; i < end; ++i) {
                if (pixel_is_valid(pixels[i])) ++counts[static_cast<std::size_t>(pixels[i])];
            }
        }
        slots.give_back(histogram);
    });
    return slots.sum();
}

}  // namespace

std::vector<std::uint32_t> map_values_counted(const value_mapping& mapping, std::span<const float> values,
                                              std::span<std::int32_t> pixels) {
    const float* const from = values.data();
    std::int32_t* const to = pixels.data();
    return counted_runs(values.size(), to,
                        [&](std::size_t begin, std::size_t end) {
        map_range(mapping, from + begin, to + begin, end - begin);
    });
}

std::vector<std::uint32_t> map_bits_counted(const value_mapping& mapping, std::span<std::int32_t> pixels) {
    std::int32_t* const to = pixels.data();
    return counted_runs(pixels.size(), to,
                        [&](std::size_t begin, std::size_t end) { map_bits(mapping, to + begin, end - begin); });
}

std::string value_mapping_report(const value_mapping& mapping) {
    if (mapping.rule == value_rule::unit_range) return "Values 0 to 1 read as 0 to 65535.\n";
    if (mapping.rule != value_rule::robust_range) return "";
    const double top =
        mapping.scale > 0.0 ? mapping.low + (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / mapping.scale : mapping.low;
    char line[160];
    std::snprintf(line, sizeof line, "Values from %g (level 1) to %g (level 65535).\n", mapping.low, top);
    return line;
}
