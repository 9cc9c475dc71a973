// What the machine can give: an image is refused up front, with a clear
// reason, when what it would take through the whole alignment is more than
// the physical memory available, rather than failing (or swapping for
// minutes) half-way.
#pragma once

#include <cstdint>
#include <string>

// Bytes a pixel of the larger image costs from reading to the aligned
// template: both images, their copies for the worker, the resampled
// output and the star search's buffers.
constexpr std::int64_t ALIGNMENT_BYTES_PER_PIXEL = 24;

// The physical memory available now (MemAvailable), in bytes; -1 when
// unknown.
std::int64_t available_memory_bytes();

// Why an action needing this many bytes cannot be done ("" when it can):
// "N MB needed, M MB available".
std::string memory_shortfall(std::int64_t needed_bytes);

// The same against a given amount available (-1: unknown, never short).
std::string memory_shortfall(std::int64_t needed_bytes, std::int64_t available_bytes);
