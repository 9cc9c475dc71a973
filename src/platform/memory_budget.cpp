/*
 * Reads the available memory from /proc/meminfo, falling back on sysconf's page counts, and words
 * a shortfall when a need exceeds it.
 */
#include "platform/memory_budget.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

std::int64_t available_memory_bytes() {
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);) {
        long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kilobytes) == 1) return kilobytes * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for what it cannot tell; the result is then -1, which memory_shortfall
    // treats as enough.
    return pages > 0 && page > 0 ? static_cast<std::int64_t>(pages) * page : -1;
}

std::string memory_shortfall(std::int64_t needed_bytes) {
    return memory_shortfall(needed_bytes, available_memory_bytes());
}

std::string memory_shortfall(std::int64_t needed_bytes, std::int64_t available) {
    if (available < 0 || needed_bytes <= available) return "";
    constexpr std::int64_t MB = 1024 * 1024;
    char text[96];
    // Whole MB, rounded down: 1572864 bytes show as 1 MB.
    std::snprintf(text, sizeof text, "%lld MB needed, %lld MB available", static_cast<long long>(needed_bytes / MB),
                  static_cast<long long>(available / MB));
    return text;
}
