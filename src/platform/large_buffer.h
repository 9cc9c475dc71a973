// SPDX-License-Identifier: GPL-3.0-or-later
// Large pixel buffers backed by huge pages where the system offers them on
// request: an image of many megabytes then costs a few hundred page faults
// instead of tens of thousands, which otherwise take much of the time of
// filling it.
#pragma once

#include <cstddef>
#include <memory>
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

// buffer.assign(count, value), with a buffer too small for count first
// replaced by a fresh one that is advised and populated before anything
// touches it.
template <class T>
void assign_large(std::vector<T>& buffer, std::size_t count, const T& value) {
    if (buffer.capacity() < count) {
        std::vector<T> fresh;
        fresh.reserve(count);
        advise_huge_pages(fresh.data(), count * sizeof(T));
        populate_pages(fresh.data(), count * sizeof(T));
        buffer.swap(fresh);
    }
    buffer.assign(count, value);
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
