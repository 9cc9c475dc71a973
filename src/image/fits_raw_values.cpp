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

#include "image/wide_vectors.h"
#include "platform/parallel_blocks.h"

namespace {

// Raw bytes a block of the read converts at once.
constexpr std::size_t RAW_BYTES_PER_BLOCK = std::size_t(1) << 16;

std::uint32_t big_endian_32(const unsigned char* bytes) {
    std::uint32_t stored;
    std::memcpy(&stored, bytes, sizeof stored);
    return std::endian::native == std::endian::big ? stored : __builtin_bswap32(stored);
}

std::uint64_t big_endian_64(const unsigned char* bytes) {
    std::uint64_t stored;
    std::memcpy(&stored, bytes, sizeof stored);
    return std::endian::native == std::endian::big ? stored : __builtin_bswap64(stored);
}

constexpr std::uint32_t NAN_BITS = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());

// The float bits of CFITSIO's reading of a stored float: an exponent of all
// ones (NaN, infinity) is undefined, an exponent of zero (zero, subnormal)
// is 0. The choice is made by masks from the sign bits of sums (all ones
// for an exponent of all ones, then for one of zero): as a choice, the
// compiler folds it into the loop's minimum and maximum, which then do not
// vectorise.
std::uint32_t float_value_bits(std::uint32_t bits) {
    const std::uint32_t exponent = bits & 0x7F800000u;
    const auto undefined = static_cast<std::uint32_t>(static_cast<std::int32_t>(exponent + 0x00800000u) >> 31);
    const auto zero = static_cast<std::uint32_t>(static_cast<std::int32_t>(exponent - 1u) >> 31);
    return (bits & ~(undefined | zero)) | (NAN_BITS & undefined);
}

// The same for a stored double (its bits), given the double rounded to
// float; its exponent is read from the high word. By masks again: as a
// choice, the compiler would round only where the rounding is taken, which
// leaves the loop with branches.
std::uint32_t double_value_bits(std::uint64_t bits, float rounded) {
    const std::uint32_t exponent = static_cast<std::uint32_t>(bits >> 32) & 0x7FF00000u;
    const auto undefined = static_cast<std::uint32_t>(static_cast<std::int32_t>(exponent + 0x00100000u) >> 31);
    const auto zero = static_cast<std::uint32_t>(static_cast<std::int32_t>(exponent - 1u) >> 31);
    return (std::bit_cast<std::uint32_t>(rounded) & ~(undefined | zero)) | (NAN_BITS & undefined);
}

std::uint32_t int_value_bits(std::uint32_t stored) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(stored)));
}

std::uint32_t unsigned_int_value_bits(std::uint32_t stored) {
    const double value = static_cast<double>(static_cast<std::int32_t>(stored)) + 2147483648.0;
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

void store(float* to, std::uint32_t bits) { *to = std::bit_cast<float>(bits); }
void store(std::int32_t* to, std::uint32_t bits) { *to = static_cast<std::int32_t>(bits); }

// count values converted from raw (value_bits(raw, i) the i-th one's float
// bits) into out, and their summary, in the one loop.
template <class Out, class ValueBits>
LOOP_BODY block_summary convert_loop(const unsigned char* raw, std::size_t count, Out* out, ValueBits value_bits) {
    std::uint32_t finite = 0;  // an image's count (IMAGE_MAX_PIXELS) fits in 32 bits
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = value_bits(raw, i);
        store(out + i, bits);
        finite += static_cast<std::uint32_t>(not_finite_mask(bits) + 1);
        low = std::min(low, smallest_candidate(bits));
        high = std::max(high, largest_candidate(bits));
    }
    return {finite, low, high};
}

// Converts count values of the layout's type from raw into out.
template <class Out>
LOOP_BODY block_summary convert_block_in(const raw_value_layout& layout, const unsigned char* raw,
                                         std::size_t count, Out* out) {
    switch (layout.bitpix) {
        case FLOAT_IMG:
            return convert_loop(raw, count, out, [](const unsigned char* r, std::size_t i) {
                return float_value_bits(big_endian_32(r + 4 * i));
            });
        case DOUBLE_IMG:
            return convert_loop(raw, count, out, [](const unsigned char* r, std::size_t i) {
                const std::uint64_t bits = big_endian_64(r + 8 * i);
                return double_value_bits(bits, static_cast<float>(std::bit_cast<double>(bits)));
            });
        default:
            if (layout.unsigned_offset) {
                return convert_loop(raw, count, out, [](const unsigned char* r, std::size_t i) {
                    return unsigned_int_value_bits(big_endian_32(r + 4 * i));
                });
            }
            return convert_loop(raw, count, out, [](const unsigned char* r, std::size_t i) {
                return int_value_bits(big_endian_32(r + 4 * i));
            });
    }
}

#if WIDE_VECTORS_BUILT
template <class Out>
WIDE_VECTORS_TARGET block_summary convert_block_wide(const raw_value_layout& layout, const unsigned char* raw,
                                                     std::size_t count, Out* out) {
    return convert_block_in(layout, raw, count, out);
}
#endif

template <class Out>
block_summary convert_block(const raw_value_layout& layout, const unsigned char* raw, std::size_t count, Out* out) {
#if WIDE_VECTORS_BUILT
    if (wide_vectors_available()) return convert_block_wide(layout, raw, count, out);
#endif
    return convert_block_in(layout, raw, count, out);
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

// The plain read: each block's values converted to destination +
// block.begin (floats, or their bits) and noted in the survey.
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
        const std::size_t n = block.end - block.begin;
        const auto offset = static_cast<off_t>(layout.data_start + LONGLONG(bytes_per_value * block.begin));
        if (!read_exactly(descriptor, raw, bytes_per_value * n, offset)) {
            failed[block.index] = 1;
            return;
        }
        T* const values = destination + block.begin;
        survey.note(block, convert_block(layout, raw, n, values), values);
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
