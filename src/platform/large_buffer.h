// SPDX-License-Identifier: GPL-3.0-or-later
// Large pixel buffers backed by huge pages where the system offers them on
// request: an image of many megabytes then costs a few hundred page faults
// instead of tens of thousands, which otherwise take much of the time of
// filling it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Asks the kernel to back the whole 2 MiB pages within [data, data + bytes)
// with huge pages when they are first touched. Best effort: without the
// facility, or for a small range, it does nothing.
void advise_huge_pages(void* data, std::size_t bytes);

// Has the kernel back [data, data + bytes) with memory before anything
// touches it, in blocks on the threads of parallel_for_blocks: the kernel
// clears every new page, which on one thread takes longer than filling the
// buffer. Best effort: without the facility it does nothing, and the pages
// come when first touched.
void populate_pages(void* data, std::size_t bytes);

// An allocator whose elements made without a value are left as the memory
// holds them (default-initialised, not value-initialised): resize() then
// costs no pass over the new elements, for a buffer written whole before
// anything reads it. Elements made from a value are made as usual.
template <class T>
struct unfilled_allocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = unfilled_allocator<U>;
    };
    unfilled_allocator() = default;
    template <class U>
    unfilled_allocator(const unfilled_allocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using unfilled_vector = std::vector<T, unfilled_allocator<T>>;

// buffer.assign(count, value), with a buffer too small for count first
// replaced by a fresh one that is advised and populated before anything
// touches it.
template <class T, class Allocator>
void assign_large(std::vector<T, Allocator>& buffer, std::size_t count, const T& value) {
    if (buffer.capacity() < count) {
        std::vector<T, Allocator> fresh;
        fresh.reserve(count);
        advise_huge_pages(fresh.data(), count * sizeof(T));
        populate_pages(fresh.data(), count * sizeof(T));
        buffer.swap(fresh);
    }
    buffer.assign(count, value);
}

// assign_large for a buffer written whole before anything reads it, without
// the fill: buffer has count elements afterwards, none of them set (its old
// contents are not kept), and no pass over it is made on one thread.
template <class T>
void assign_unfilled_large(unfilled_vector<T>& buffer, std::size_t count) {
    if (buffer.capacity() < count) {
        unfilled_vector<T> fresh;
        fresh.reserve(count);
        advise_huge_pages(fresh.data(), count * sizeof(T));
        populate_pages(fresh.data(), count * sizeof(T));
        buffer.swap(fresh);
    }
    buffer.clear();
    buffer.resize(count);
}

// A fresh buffer of count elements that are not filled (for one that is
// written whole before anything reads it), advised and populated like
// assign_large's: no pass over it on one thread.
template <class T>
std::unique_ptr<T[]> unfilled_large(std::size_t count) {
    auto buffer = std::make_unique_for_overwrite<T[]>(count);
    advise_huge_pages(buffer.get(), count * sizeof(T));
    populate_pages(buffer.get(), count * sizeof(T));
    return buffer;
}
