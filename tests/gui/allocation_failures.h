// SPDX-License-Identifier: GPL-3.0-or-later
// Memory running out, on demand, for the test program that includes this
// header (in one of its files only): it replaces the global operator new and
// delete, so that C++ allocations of at least a given size fail with
// std::bad_alloc from the Nth one on, or once the bytes held would pass a
// limit. The product is built as it ships; only this program's allocator
// changes. Allocations through malloc (the FITS library, GTK+) are not
// affected. Works under the sanitizers, which see the allocations as malloc
// and free.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace allocation_failures {

struct controls {
    // Allocations below this size never fail, nor are they counted.
    std::atomic<std::size_t> min_bytes{std::numeric_limits<std::size_t>::max()};
    // While counting down: the large allocations that still succeed before they all fail.
    std::atomic<bool> counting_down{false};
    std::atomic<std::int64_t> allowed{0};
    // A large allocation fails when the bytes held would pass this; -1: no limit.
    std::atomic<std::int64_t> held_limit{-1};
    std::atomic<std::int64_t> held{0};     // bytes held through operator new, all sizes
    std::atomic<std::int64_t> large{0};    // large allocations asked for since the last arming
    std::atomic<std::int64_t> refused{0};  // of which failed
};

inline controls& state() {
    static controls instance;
    return instance;
}

// Counts the allocations of at least min_bytes from now on; none fails.
inline void count_from_now(std::size_t min_bytes) {
    state().counting_down = false;
    state().held_limit = -1;
    state().large = 0;
    state().refused = 0;
    state().min_bytes = min_bytes;
}

// The nth allocation of at least min_bytes from now on (n = 1: the next)
// and every later one fail, until lift().
inline void fail_from(std::size_t min_bytes, std::int64_t n) {
    count_from_now(min_bytes);
    state().allowed = n - 1;
    state().counting_down = true;
}

// An allocation of at least min_bytes fails when the bytes held would grow
// by more than extra_bytes over what is held now, until lift().
inline void limit_growth(std::size_t min_bytes, std::int64_t extra_bytes) {
    count_from_now(min_bytes);
    state().held_limit = state().held + extra_bytes;
}

// No allocation fails any more; the counts stay as they were.
inline void lift() {
    state().min_bytes = std::numeric_limits<std::size_t>::max();
    state().counting_down = false;
    state().held_limit = -1;
}

inline std::int64_t large_allocations() { return state().large; }
inline std::int64_t refused_allocations() { return state().refused; }

inline bool refuses(std::size_t size) {
    controls& c = state();
    if (size < c.min_bytes.load(std::memory_order_relaxed)) return false;
    ++c.large;
    const std::int64_t limit = c.held_limit.load();
    bool refuse = limit >= 0 && c.held.load() + static_cast<std::int64_t>(size) > limit;
    if (c.counting_down.load() && c.allowed.fetch_sub(1) <= 0) refuse = true;
    if (refuse) ++c.refused;
    return refuse;
}

}  // namespace allocation_failures

void* operator new(std::size_t size) {
    if (allocation_failures::refuses(size)) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    allocation_failures::state().held += static_cast<std::int64_t>(malloc_usable_size(block));
    return block;
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    allocation_failures::state().held -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}

void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
