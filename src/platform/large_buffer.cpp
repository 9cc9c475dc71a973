// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/parallel_blocks.h"

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(1) << 21;
constexpr std::size_t BYTES_PER_POPULATED_BLOCK = std::size_t(4) << 20;  // two huge pages

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
    if (data == nullptr || end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populate_pages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: madvise wants a page-aligned start, and a part page
    // at either end may be shared with other data. The blocks start on huge
    // page boundaries, so that no huge page is split between two of them.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
    if (data == nullptr || end <= first || thread_count() == 1) return;
    parallel_for_blocks(end - first, BYTES_PER_POPULATED_BLOCK, [first](const work_block& block) {
        madvise(reinterpret_cast<void*>(first + block.begin), block.end - block.begin, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
#endif
}
