// SPDX-License-Identifier: GPL-3.0-or-later
// What the machine can give: an image is refused up front, with a clear
// reason, when what it would take through the whole alignment is more than
// the physical memory available, rather than failing (or swapping for
// minutes) half-way. Memory that an action of this process has been granted
// but not yet allocated (an image being read on another thread) is held in a
// process-wide reservation, so that actions side by side do not each count
// the same free memory as theirs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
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

// One amount of memory shared by actions that run side by side (the pairs
// of a night): the budget holds for all of them together, not for each
// alone. An action enters with what it needs and waits while that, with
// what the running ones need, would pass the budget, or while the limit of
// actions at a time already run; with none running it always goes ahead, so
// an action larger than the budget still runs, alone. Thread-safe.
class memory_share {
public:
    // available_bytes: the budget (-1: unknown, only the limit counts);
    // limit: at most this many at a time (at least 1).
    memory_share(std::int64_t available_bytes, int limit);

    // Waits for room and enters; returns the limit it entered under.
    int enter(std::int64_t needed_bytes);
    void leave(std::int64_t needed_bytes);

    // After an action ran short of memory under limit: from now on at most
    // half of that many at a time (at least 1). Returns the new limit.
    int narrow(int limit_then);

    int limit() const;

private:
    mutable std::mutex lock_;
    std::condition_variable room_;
    std::int64_t available_;
    std::int64_t held_ = 0;
    int limit_;
    int running_ = 0;
};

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
