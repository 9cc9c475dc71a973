// SPDX-License-Identifier: GPL-3.0-or-later
// A plane of 16-bit floats (IEEE binary16: 11 significant bits, finite up to
// 65504): half the memory of a float plane, for the difference's noise and
// significance, which need three significant figures, not seven. Values are
// stored rounded to the nearest 16-bit float (ties to the even one) and read
// back as floats exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The 16-bit float nearest to value, ties to even; NaN stays NaN and an
// infinity stays one, but a finite value beyond the largest finite 16-bit
// float is stored as that (+-65504), so that no finite value turns infinite.
std::uint16_t float_to_half(float value);

// The float of a 16-bit float's bits, exactly.
float half_to_float(std::uint16_t bits);

class half_plane {
public:
    half_plane() = default;
    half_plane(std::size_t size, float value) { assign(size, value); }

    void assign(std::size_t size, float value) { bits_.assign(size, float_to_half(value)); }
    std::size_t size() const { return bits_.size(); }
    bool empty() const { return bits_.empty(); }

    float operator[](std::size_t index) const { return half_to_float(bits_[index]); }
    void set(std::size_t index, float value) { bits_[index] = float_to_half(value); }

    // Every element as a float, in order (for a writer of 32-bit files).
    std::vector<float> to_floats() const;

private:
    std::vector<std::uint16_t> bits_;
};
