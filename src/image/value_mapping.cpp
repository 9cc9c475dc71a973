#include "image/value_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "image/image_record.h"
#include "platform/parallel_blocks.h"

namespace {

// What one pass over the values finds.
struct value_summary {
    std::size_t finite = 0;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
};

value_summary summary_of(const std::vector<float>& values) {
    value_summary summary;
    for (const float value : values) {
        if (!std::isfinite(value)) continue;
        ++summary.finite;
        summary.smallest = std::min(summary.smallest, static_cast<double>(value));
        summary.largest = std::max(summary.largest, static_cast<double>(value));
    }
    return summary;
}

// Every step-th finite value.
std::vector<float> regular_sample(const std::vector<float>& values, std::size_t finite) {
    const std::size_t step = std::max<std::size_t>(1, finite / VALUE_SAMPLE_SIZE);
    std::vector<float> sample;
    sample.reserve(finite / step + 1);
    std::size_t seen = 0;
    for (const float value : values) {
        if (!std::isfinite(value)) continue;
        if (seen++ % step == 0) sample.push_back(value);
    }
    return sample;
}

// The value below which share of the sample lies (the sample is reordered).
double point_of(std::vector<float>& sample, double share) {
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sample.size() - 1));
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(index), sample.end());
    return sample[index];
}

}  // namespace

value_mapping value_mapping_of(const std::vector<float>& values, bool integer_data) {
    value_mapping mapping;
    const value_summary summary = summary_of(values);
    if (summary.finite == 0) return mapping;  // all blank, whatever the rule
    if (integer_data && summary.largest <= PIXEL_VALID_MAX) return mapping;
    if (!integer_data && summary.smallest >= 0.0 && summary.largest <= 1.0) {
        mapping.rule = value_rule::unit_range;
        return mapping;
    }
    mapping.rule = value_rule::robust_range;
    std::vector<float> sample = regular_sample(values, summary.finite);
    mapping.low = point_of(sample, VALUE_LOW_SHARE);
    const double noise = point_of(sample, 0.5) - point_of(sample, 0.1587);
    double top = summary.largest;
    if (noise > 0.0) {
        top = std::min(top, mapping.low + (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / VALUE_LEVELS_PER_NOISE * noise);
    }
    mapping.scale = top > mapping.low ? (PIXEL_VALID_MAX - PIXEL_VALID_MIN) / (top - mapping.low) : 0.0;
    return mapping;
}

std::int32_t mapped_pixel(const value_mapping& mapping, float value) {
    if (!std::isfinite(value)) return BLANK_VALUE;
    switch (mapping.rule) {
        case value_rule::as_they_are:
        case value_rule::unit_range: {
            const double level = mapping.rule == value_rule::unit_range ? value * double(PIXEL_VALID_MAX) : value;
            const double rounded = std::nearbyint(level);
            return rounded >= PIXEL_VALID_MIN && rounded <= PIXEL_VALID_MAX ? static_cast<std::int32_t>(rounded)
                                                                            : BLANK_VALUE;
        }
        case value_rule::robust_range: {
            const double level = PIXEL_VALID_MIN + std::nearbyint((value - mapping.low) * mapping.scale);
            return static_cast<std::int32_t>(std::clamp(level, double(PIXEL_VALID_MIN), double(PIXEL_VALID_MAX)));
        }
    }
    return BLANK_VALUE;
}

void map_values(const value_mapping& mapping, const std::vector<float>& values, std::vector<std::int32_t>& pixels) {
    parallel_for_blocks(values.size(), std::size_t(1) << 16, [&](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) pixels[i] = mapped_pixel(mapping, values[i]);
    });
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
