// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/tiff_plain_strips.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "image/fits_raw_values.h"
#include "platform/parallel_blocks.h"

namespace {

// Raw bytes a block of rows reads at the most (a row longer than this is a
// block of its own).
constexpr std::size_t RAW_BYTES_PER_BLOCK = std::size_t(1) << 16;

// Turns each sample of sample_bytes round, in place.
void swap_samples(unsigned char* bytes, std::size_t count, std::size_t sample_bytes) {
    // Stops before a trailing part smaller than one sample, so an odd tail is left as it is.
    for (std::size_t i = 0; i + sample_bytes <= count; i += sample_bytes) std::reverse(bytes + i, bytes + i + sample_bytes);
}

}  // namespace

// The fields of strips are filled before the strips are checked one by one, so after a false
// return they may be half set and must not be used.
bool plain_strip_layout(TIFF* file, int planes, std::size_t row_bytes, std::size_t sample_bytes,
                        plain_strips& strips) {
    std::uint16_t compression = COMPRESSION_NONE, fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(file, TIFFTAG_FILLORDER, &fill_order);
    if (TIFFIsTiled(file) || compression != COMPRESSION_NONE || fill_order != FILLORDER_MSB2LSB) return false;
    std::uint32_t height = 0, rows_per_strip = 0;
    TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // Without the tag libtiff gives the largest 32-bit number, meaning one strip for the whole
    // image; the cap at height turns that into a real row count. A height of 0 makes this 0 too,
    // so the test below has to come before the division.
    rows_per_strip = std::min(std::max<std::uint32_t>(rows_per_strip, 1), height);
    if (height == 0 || row_bytes == 0) return false;
    // Rounds up, since the last strip may be short: 100 rows at 32 a strip give 99 / 32 + 1 = 4
    // strips, the last of 4 rows.
    const std::uint32_t strips_per_plane = (height - 1) / rows_per_strip + 1;
    strips.height = height;
    strips.rows_per_strip = rows_per_strip;
    strips.planes = planes;
    strips.row_bytes = row_bytes;
    strips.sample_bytes = sample_bytes;
    strips.byte_swapped = TIFFIsByteSwapped(file) != 0 && sample_bytes > 1;
    strips.offsets.assign(std::size_t(strips_per_plane) * planes, 0);
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t s = 0; s < strips_per_plane; ++s) {
            const std::uint32_t first_row = s * rows_per_strip;
            const std::uint32_t strip = TIFFComputeStrip(file, first_row, static_cast<std::uint16_t>(plane));
            const std::uint32_t rows = std::min(rows_per_strip, height - first_row);
            if (strip >= TIFFNumberOfStrips(file)) return false;
            // The last strip needs bytes for its remaining rows only. The product is taken in 64
            // bits so that large strips don't wrap.
            if (TIFFGetStrileByteCount(file, strip) < std::uint64_t(rows) * row_bytes) return false;
            strips.offsets[std::size_t(plane) * strips_per_plane + s] = TIFFGetStrileOffset(file, strip);
        }
    }
    return true;
}

// Rows are numbered through all planes, one plane after another, so that a single range of work
// covers the image and a block may span strips or planes.
bool read_plain_strips(int descriptor, const plain_strips& strips, const plain_rows_reader& put) {
    // Rows of 6000 bytes go 10 to a block; a row longer than the limit would give 0, hence the
    // minimum of 1.
    const std::size_t rows_per_block = std::max<std::size_t>(1, RAW_BYTES_PER_BLOCK / strips.row_bytes);
    const std::size_t strips_per_plane = strips.offsets.size() / static_cast<std::size_t>(strips.planes);
    const std::size_t all_rows = std::size_t(strips.height) * strips.planes;
    std::atomic<bool> failed{false};
    parallel_for_blocks(all_rows, rows_per_block, [&](const work_block& block) {
        // Each block has its own buffer, so threads share none. It holds rows_per_block rows,
        // which is enough for a run, as a run never exceeds its block.
        const auto raw = std::make_unique_for_overwrite<unsigned char[]>(rows_per_block * strips.row_bytes);
        std::size_t next = block.begin;
        while (next < block.end && !failed.load(std::memory_order_relaxed)) {
            // One run: the rows of the block within one strip.
            const int plane = static_cast<int>(next / strips.height);
            // With a height of 100, overall row 230 is row 30 of plane 2.
            const auto row = static_cast<std::uint32_t>(next % strips.height);
            const std::uint32_t strip = row / strips.rows_per_strip;
            // Capped at height, so a run ends with its plane even when the last strip is short.
            const std::uint32_t strip_end = std::min(strips.height, (strip + 1) * strips.rows_per_strip);
            const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(block.end - next, strip_end - row));
            // At 32 rows a strip, row 40 lies in strip 1, 8 rows past that strip's offset.
            const std::uint64_t offset = strips.offsets[std::size_t(plane) * strips_per_plane + strip] +
                                         std::uint64_t(row - strip * strips.rows_per_strip) * strips.row_bytes;
            const std::size_t bytes = std::size_t(rows) * strips.row_bytes;
            if (!read_exactly(descriptor, raw.get(), bytes, static_cast<off_t>(offset))) {
                failed = true;
                return;
            }
            if (strips.byte_swapped) swap_samples(raw.get(), bytes, strips.sample_bytes);
            // The next run overwrites the buffer, so put must use or copy the bytes before it
            // returns.
            put(plane, row, raw.get(), rows);
            next += rows;
        }
    });
    return !failed.load();
}
