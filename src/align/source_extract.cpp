// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the sources of an image and keeping the brightest of them, ranked.
#include <algorithm>
#include <cstddef>

#include "align/source_list.h"
#include "core/log.h"

namespace {

// The source extraction keeps this far from every edge, so that the ring of
// radius 3 lies inside the image.
constexpr int EDGE = 3;

// Offsets of the 16 pixels on the circle of radius 3.
constexpr int RING_SIZE = 16;
constexpr int RING_DX[RING_SIZE] = {3, -3, 0, 0, 3, 3, -3, -3, 1, -1, 1, -1, 2, 2, -2, -2};
constexpr int RING_DY[RING_SIZE] = {0, 0, 3, -3, 1, -1, 1, -1, 3, 3, -3, -3, 2, -2, 2, -2};
constexpr int RING_NEEDED = 9;  // fainter ring pixels a source needs (more than 8)

// Strictly brighter than its 8 neighbours, none of which is blank. The cheap
// comparisons with the row's own neighbours come first.
bool local_maximum(const std::int32_t* p, std::ptrdiff_t row, std::int32_t c) {
    if (!(c > p[-1] && c > p[1])) return false;
    const std::int32_t* up = p - row;
    const std::int32_t* down = p + row;
    if (!(c > up[-1] && c > up[0] && c > up[1] && c > down[-1] && c > down[0] && c > down[1])) return false;
    return p[-1] != BLANK_VALUE && p[1] != BLANK_VALUE && up[-1] != BLANK_VALUE && up[0] != BLANK_VALUE &&
           up[1] != BLANK_VALUE && down[-1] != BLANK_VALUE && down[0] != BLANK_VALUE && down[1] != BLANK_VALUE;
}

// At least 9 of the 16 ring pixels stand more than 1% fainter above the sky.
bool ring_fainter(const std::int32_t* p, std::ptrdiff_t row, std::int32_t c, double sky) {
    const double peak = static_cast<double>(c) - sky;
    int fainter = 0;
    for (int i = 0; i < RING_SIZE; ++i) {
        const double v = static_cast<double>(p[RING_DY[i] * row + RING_DX[i]]);
        if (1.01 * (v - sky) < peak) {
            if (++fainter >= RING_NEEDED) return true;
        } else if (fainter + (RING_SIZE - 1 - i) < RING_NEEDED) {
            return false;  // too few ring pixels are left to reach 9
        }
    }
    return false;
}

void log_source_list(const image_record& image, const source_list& list) {
    gui_log("---- List of sources ----\n");
    gui_log(" N   X   Y Bright Width\n");
    for (int i = 0; i < list.count; ++i) {
        gui_log(format_message("%3d %3d %3d %3d %5f\n", i, list.x[i], list.y[i], list.brightness[i],
                               star_profile_width(image, list.x[i], list.y[i])));
    }
    gui_log("-------------------------\n");
}

}  // namespace

void source_list_insert(source_list& list, int x, int y, int brightness) {
    const int capacity = list.capacity();
    // The entries are ranked, brightest first, so a source fainter than the
    // last entry is fainter than all of them.
    if (capacity == 0 || brightness < list.brightness[capacity - 1]) return;
    int p = 0;
    while (brightness < list.brightness[p]) ++p;
    for (int i = capacity - 1; i > p; --i) {
        list.x[i] = list.x[i - 1];
        list.y[i] = list.y[i - 1];
        list.brightness[i] = list.brightness[i - 1];
    }
    list.x[p] = x;
    list.y[p] = y;
    list.brightness[p] = brightness;
}

source_list_ptr source_extract(const image_record& image, int capacity, bool list_sources) {
    auto list = std::make_unique<source_list>(capacity);
    capacity = list->capacity();
    list->count = capacity;
    const double sky = image.lower_decile;
    const std::ptrdiff_t row = image.width;
    int held = 0;

    if (capacity > 0) {
        // A candidate fainter than the faintest entry of the list would be
        // dropped by the insertion, so it is not tested at all. Once the list
        // is full this threshold rises and nearly every pixel fails it.
        std::int32_t& faintest = list->brightness[capacity - 1];
        for (int y = EDGE; y < image.height - EDGE; ++y) {
            const std::int32_t* line = image.pixels.data() + y * row;
            for (int x = EDGE; x < image.width - EDGE; ++x) {
                const std::int32_t c = line[x];
                if (c < faintest) continue;
                const std::int32_t* p = line + x;
                if (!local_maximum(p, row, c) || !ring_fainter(p, row, c, sky)) continue;
                source_list_insert(*list, x, y, c);
                ++held;
            }
        }
    }
    list->count = std::min(held, capacity);
    if (list_sources) log_source_list(image, *list);
    return list;
}
