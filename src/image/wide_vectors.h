// SPDX-License-Identifier: GPL-3.0-or-later
// Loops that are built twice on x86-64 with GCC or Clang: for the baseline
// processor and for one with AVX2 (256-bit vectors; fused multiply-adds left
// out, so that every result is rounded as the baseline build rounds it), the
// second run where the processor has it. A loop's body is written once, as
// an always-inlined function that each build takes in.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define WIDE_VECTORS_BUILT 1
#define WIDE_VECTORS_TARGET __attribute__((target("avx2")))
#define LOOP_BODY inline __attribute__((always_inline))

// True when the processor runs the AVX2 build.
inline bool wide_vectors_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#else
#define WIDE_VECTORS_BUILT 0
#define LOOP_BODY inline

inline bool wide_vectors_available() { return false; }
#endif
