// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory_budget.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// Finds how much physical memory is free and grants parts of it in two ways. A memory_share makes
// callers wait: enter blocks until the request fits, and leave must follow with the same byte
// count. A memory_reservation does not wait for room: it adds to one process-wide count or returns
// a refusal text. Both only count bytes; neither allocates.
constexpr std::int64_t MB = 1024 * 1024;

// What the reservations of the process hold: one count for the process, as
// its memory is one.
struct reservations {
    std::mutex lock;
    std::int64_t held = 0;
};
reservations process_reservations;

}  // namespace

std::int64_t available_memory_bytes() {
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);) {
        long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kilobytes) == 1) return kilobytes * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    // Reached when /proc/meminfo cannot be read or has no MemAvailable line.
    return pages > 0 && page > 0 ? static_cast<std::int64_t>(pages) * page : -1;
}

std::string memory_shortfall(std::int64_t needed_bytes) {
    return memory_shortfall(needed_bytes, available_memory_bytes());
}

std::string memory_shortfall(std::int64_t needed_bytes, std::int64_t available) {
    if (available < 0 || needed_bytes <= available) return "";
    char text[96];
    // Both figures round down, so a shortfall under 1 MB can show the same number twice.
    std::snprintf(text, sizeof text, "%lld MB needed, %lld MB available", static_cast<long long>(needed_bytes / MB),
                  static_cast<long long>(available / MB));
    return text;
}

memory_share::memory_share(std::int64_t available_bytes, int limit)
    : available_(available_bytes), limit_(limit < 1 ? 1 : limit) {}

int memory_share::enter(std::int64_t needed_bytes) {
    const std::int64_t needed = needed_bytes > 0 ? needed_bytes : 0;
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] {
        // Without this case a request above the whole budget would wait forever.
        if (running_ == 0) return true;
        if (running_ >= limit_) return false;
        // With a budget of 100 and 60 held, a request for 50 waits and one for 40 enters.
        return available_ < 0 || held_ + needed <= available_;
    });
    ++running_;
    held_ += needed;
    return limit_;
}

void memory_share::leave(std::int64_t needed_bytes) {
    {
        std::lock_guard guard(lock_);
        --running_;
        held_ -= needed_bytes > 0 ? needed_bytes : 0;
    }
    // Waiters need different amounts, so waking just one could pick one that still does not fit.
    room_.notify_all();
}

int memory_share::narrow(int limit_then) {
    std::lock_guard guard(lock_);
    // Halves the limit the caller ran under, not the current one: two actions that both fail under
    // 8 leave 4, not 2.
    const int halved = limit_then / 2 < 1 ? 1 : limit_then / 2;
    if (halved < limit_) limit_ = halved;
    return limit_;
}

int memory_share::limit() const {
    std::lock_guard guard(lock_);
    return limit_;
}

std::int64_t reserved_memory_bytes() {
    std::lock_guard guard(process_reservations.lock);
    return process_reservations.held;
}

memory_reservation& memory_reservation::operator=(memory_reservation&& other) noexcept {
    if (this != &other) {
        // Gives back the old bytes first; the moved ones stay in the process count and only change
        // owner.
        release();
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

std::string memory_reservation::hold_at_least(std::int64_t needed_bytes) {
    return hold_at_least(needed_bytes, available_memory_bytes());
}

std::string memory_reservation::hold_at_least(std::int64_t needed_bytes, std::int64_t available) {
    if (needed_bytes <= bytes_) return "";
    const std::int64_t more = needed_bytes - bytes_;
    // Check and addition share one lock, so two threads cannot both take the same bytes.
    std::lock_guard guard(process_reservations.lock);
    // Neither this reservation's share nor the others' is allocated yet:
    // all of it must fit in the memory available.
    const std::int64_t others = process_reservations.held - bytes_;
    // With 100 available, 70 held in all and 20 of it here, others hold 50: asking for 50 adds 30,
    // asking for 60 is refused.
    if (available >= 0 && needed_bytes > available - others) {
        char text[160];
        if (others > 0) {
            std::snprintf(text, sizeof text, "%lld MB needed, %lld MB available (%lld MB of it held for other "
                          "images being read)",
                          static_cast<long long>(needed_bytes / MB), static_cast<long long>(available / MB), static_cast<long long>(others / MB));
            return text;
        }
        return memory_shortfall(needed_bytes, available);
    }
    process_reservations.held += more;
    bytes_ = needed_bytes;
    return "";
}

void memory_reservation::release() {
    // Makes a repeated release, or the destructor of a moved-from reservation, do nothing.
    if (bytes_ == 0) return;
    std::lock_guard guard(process_reservations.lock);
    process_reservations.held -= bytes_;
    bytes_ = 0;
}
