// What the machine can give: an image is refused up front, with a clear
// reason, when what it would take through the whole alignment is more than
// the physical memory available, rather than failing (or swapping for
// minutes) half-way. Memory that an action of this process has been granted
// but not yet allocated (an image being read on another thread) is held in a
// process-wide reservation, so that actions side by side do not each count
// the same free memory as theirs.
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

// The bytes every reservation of the process holds together.
std::int64_t reserved_memory_bytes();

// A share of the memory available, held for one action from its check until
// it has allocated what it needs; released when it goes (or by release()).
class memory_reservation {
public:
    memory_reservation() = default;
    ~memory_reservation() { release(); }
    memory_reservation(memory_reservation&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    memory_reservation& operator=(memory_reservation&& other) noexcept;
    memory_reservation(const memory_reservation&) = delete;
    memory_reservation& operator=(const memory_reservation&) = delete;

    // Makes the reservation at least needed_bytes: the part not yet held is
    // taken when it fits in what is available less what all reservations
    // hold. "" when it is held; otherwise why not ("N MB needed, M MB
    // available", with what other reservations hold when they hold any), and
    // the reservation is as it was.
    std::string hold_at_least(std::int64_t needed_bytes);

    // The same against a given amount available (-1: unknown, always taken).
    std::string hold_at_least(std::int64_t needed_bytes, std::int64_t available_bytes);

    std::int64_t bytes() const { return bytes_; }

    void release();

private:
    std::int64_t bytes_ = 0;
};
