// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/fits_raw_values.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/parallel_blocks.h"

namespace {

// Raw bytes a block of the read converts at once.
constexpr std::size_t RAW_BYTES_PER_BLOCK = std::size_t(1) << 16;

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

std::uint64_t big_endian_64(const unsigned char* bytes) {
    return (std::uint64_t(big_endian_32(bytes)) << 32) | big_endian_32(bytes + 4);
}

// CFITSIO's reading of a stored float: an exponent of all ones (NaN,
// infinity) is undefined, an exponent of zero (zero, subnormal) is 0.
float float_value(std::uint32_t bits) {
    const std::uint32_t exponent = bits & 0x7F800000u;
    if (exponent == 0x7F800000u) return std::numeric_limits<float>::quiet_NaN();
    if (exponent == 0) return 0.0f;
    return std::bit_cast<float>(bits);
}

// The same for a stored double, which is then rounded to float.
float double_value(std::uint64_t bits) {
    const std::uint64_t exponent = bits & 0x7FF0000000000000u;
    if (exponent == 0x7FF0000000000000u) return std::numeric_limits<float>::quiet_NaN();
    if (exponent == 0) return 0.0f;
    return static_cast<float>(std::bit_cast<double>(bits));
}

// Converts count values of the layout's type from raw into values.
void convert_block(const raw_value_layout& layout, const unsigned char* raw, std::size_t count, float* values) {
    switch (layout.bitpix) {
        case FLOAT_IMG:
            for (std::size_t i = 0; i < count; ++i) values[i] = float_value(big_endian_32(raw + 4 * i));
            break;
        case DOUBLE_IMG:
            for (std::size_t i = 0; i < count; ++i) values[i] = double_value(big_endian_64(raw + 8 * i));
            break;
        default:
            if (layout.unsigned_offset) {
                for (std::size_t i = 0; i < count; ++i) {
                    const auto stored = static_cast<std::int32_t>(big_endian_32(raw + 4 * i));
                    values[i] = static_cast<float>(static_cast<double>(stored) + 2147483648.0);
                }
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    values[i] = static_cast<float>(static_cast<std::int32_t>(big_endian_32(raw + 4 * i)));
                }
            }
            break;
    }
}

}  // namespace

bool read_exactly(int descriptor, unsigned char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t got = pread(descriptor, bytes, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

bool read_scaling(fitsfile* file, double& scale, double& offset) {
    int status = 0;
    if (fits_read_key(file, TDOUBLE, "BSCALE", &scale, nullptr, &status) != 0) {
        if (status != KEY_NO_EXIST) return false;
        scale = 1.0;
        status = 0;
    }
    if (fits_read_key(file, TDOUBLE, "BZERO", &offset, nullptr, &status) != 0) {
        if (status != KEY_NO_EXIST) return false;
        offset = 0.0;
    }
    return true;
}

bool data_plainly_on_disk(fitsfile* file, int descriptor, bool compressed, std::int64_t data_bytes,
                          LONGLONG& data_start) {
    if (compressed) return false;
    int status = 0;
    LONGLONG header_start = 0, data_end = 0;
    if (fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status) != 0) return false;
    struct stat file_status {};
    if (fstat(descriptor, &file_status) != 0 || file_status.st_size < data_start + data_bytes) return false;
    char card[FLEN_CARD] = "";
    if (fits_read_record(file, 1, card, &status) != 0) return false;
    unsigned char on_disk[80];
    if (!read_exactly(descriptor, on_disk, sizeof on_disk, static_cast<off_t>(header_start))) return false;
    const std::size_t length = std::strlen(card);
    if (length > sizeof on_disk || std::memcmp(card, on_disk, length) != 0) return false;
    return std::all_of(on_disk + length, on_disk + sizeof on_disk, [](unsigned char c) { return c == ' '; });
}

bool plain_raw_values(fitsfile* file, int descriptor, bool compressed, int bitpix, std::int64_t count,
                      raw_value_layout& layout) {
    if (compressed || (bitpix != FLOAT_IMG && bitpix != DOUBLE_IMG && bitpix != LONG_IMG)) return false;
    double scale = 1.0, offset = 0.0;
    if (!read_scaling(file, scale, offset) || scale != 1.0) return false;
    if (offset != 0.0 && !(bitpix == LONG_IMG && offset == 2147483648.0)) return false;
    int status = 0;
    long blank = 0;
    if (fits_read_key(file, TLONG, "BLANK", &blank, nullptr, &status) != KEY_NO_EXIST) return false;
    layout.bitpix = bitpix;
    layout.unsigned_offset = offset != 0.0;
    return data_plainly_on_disk(file, descriptor, compressed, count * (std::abs(bitpix) / 8), layout.data_start);
}

namespace {

// The plain read: each block's values converted, noted in the survey and
// copied as they are (their bytes) to destination + block.begin.
template <class T>
std::optional<value_survey> read_raw_into(int descriptor, const raw_value_layout& layout, std::size_t count,
                                          T* destination) {
    static_assert(sizeof(T) == sizeof(float));
    const std::size_t bytes_per_value = static_cast<std::size_t>(std::abs(layout.bitpix) / 8);
    const std::size_t values_per_block = RAW_BYTES_PER_BLOCK / bytes_per_value;
    std::vector<std::uint8_t> failed(block_count(count, values_per_block), 0);
    value_survey survey(count, values_per_block);
    parallel_for_blocks(count, values_per_block, [&](const work_block& block) {
        unsigned char raw[RAW_BYTES_PER_BLOCK];
        float converted[RAW_BYTES_PER_BLOCK / sizeof(float)];
        const std::size_t n = block.end - block.begin;
        const auto offset = static_cast<off_t>(layout.data_start + LONGLONG(bytes_per_value * block.begin));
        if (!read_exactly(descriptor, raw, bytes_per_value * n, offset)) {
            failed[block.index] = 1;
            return;
        }
        convert_block(layout, raw, n, converted);
        survey.note(block, converted);
        std::memcpy(destination + block.begin, converted, n * sizeof(float));
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return std::nullopt;
    return survey;
}

}  // namespace

std::optional<value_survey> read_raw_values(int descriptor, const raw_value_layout& layout, std::span<float> values) {
    return read_raw_into(descriptor, layout, values.size(), values.data());
}

std::optional<value_survey> read_raw_values_into_pixels(int descriptor, const raw_value_layout& layout,
                                                        std::span<std::int32_t> pixels) {
    return read_raw_into(descriptor, layout, pixels.size(), pixels.data());
}
