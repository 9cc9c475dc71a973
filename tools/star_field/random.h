// SPDX-License-Identifier: GPL-3.0-or-later
// The generator's own random numbers: splitmix64 to derive stream keys,
// xoshiro256** for the streams, Box-Muller normals and Poisson counts. The
// standard library's distributions are left alone on purpose: their output
// may change between library versions, and a seed must give the same field
// everywhere.
#pragma once

#include <cmath>
#include <cstdint>

// One step of splitmix64: advances state and returns a well-mixed word.
inline std::uint64_t star_field_splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The key of one independent stream: a seed, what the stream is for, and up
// to two indices (a tile, a row). Different inputs give unrelated keys.
inline std::uint64_t star_field_stream_key(std::uint64_t seed, std::uint64_t purpose, std::int64_t a = 0,
                                           std::int64_t b = 0) {
    std::uint64_t state = seed;
    std::uint64_t key = star_field_splitmix64(state);
    for (std::uint64_t part : {purpose, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)}) {
        state = key ^ part;
        key = star_field_splitmix64(state);
    }
    return key;
}

class star_field_random {
public:
    explicit star_field_random(std::uint64_t key) {
        for (auto& word : state_) word = star_field_splitmix64(key);
    }

    // xoshiro256**.
    std::uint64_t next() {
        const std::uint64_t result = rotate(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotate(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Standard normal (Box-Muller; the second value of each pair is kept).
    double normal() {
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 6.283185307179586 * u2;
        spare_ = radius * std::sin(angle);
        has_spare_ = true;
        return radius * std::cos(angle);
    }

    // A Poisson count of the given mean: exact (Knuth's product of uniforms)
    // below 30, the normal approximation above, where the two agree closely.
    double poisson(double mean) {
        if (!(mean > 0.0)) return 0.0;
        if (mean < 30.0) {
            const double limit = std::exp(-mean);
            double product = uniform();
            int count = 0;
            while (product > limit) {
                ++count;
                product *= uniform();
            }
            return count;
        }
        const double value = mean + std::sqrt(mean) * normal();
        return value > 0.0 ? value : 0.0;
    }

private:
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t state_[4];
    double spare_ = 0.0;
    bool has_spare_ = false;
};
