// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gzip_unpacked_size.h"

#include <algorithm>
#include <cstdio>

#include "platform/regular_file.h"

namespace {

constexpr long long BLOCK = 2880;
constexpr long long WRAP = 1LL << 32;
// The gzip header and trailer around the deflate stream: at least 18 bytes.
constexpr long long GZIP_FRAME_BYTES = 18;

long long whole_blocks(long long bytes) { return (bytes + BLOCK - 1) / BLOCK * BLOCK; }

}  // namespace

std::optional<gzip_unpacked_size> gzip_trailer_size(const std::string& path) {
    FILE* file = open_regular_for_reading(path, "rb");
    if (file == nullptr) return std::nullopt;
    unsigned char trailer[4] = {0, 0, 0, 0};
    long size = -1;
    const bool read = std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) >= GZIP_FRAME_BYTES &&
                      std::fseek(file, -4, SEEK_END) == 0 && std::fread(trailer, 1, 4, file) == 4;
    std::fclose(file);
    if (!read) return std::nullopt;
    gzip_unpacked_size result;
    result.compressed_bytes = size;
    result.claimed_bytes = static_cast<long long>(trailer[0]) | static_cast<long long>(trailer[1]) << 8 |
                           static_cast<long long>(trailer[2]) << 16 | static_cast<long long>(trailer[3]) << 24;
    // As the library reads it: a file of more than 10000 bytes is taken to
    // unpack to more than it holds, 4 GB at a time.
    if (result.compressed_bytes > 10000) {
        while (result.claimed_bytes < result.compressed_bytes) result.claimed_bytes += WRAP;
    }
    return result;
}

long long primary_unit_bytes(std::size_t header_card_bytes, const claimed_image& image) {
    return whole_blocks(static_cast<long long>(header_card_bytes)) + whole_blocks(image.data_bytes);
}

std::string gzip_claim_contradiction(const gzip_unpacked_size& size, long long primary_bytes) {
    const long long most = std::max(0LL, size.compressed_bytes - GZIP_FRAME_BYTES) * DEFLATE_MOST_RATIO;
    char text[256];
    if (size.claimed_bytes > most) {
        std::snprintf(text, sizeof text,
                      "its gzip trailer claims %lld bytes unpacked, more than its %lld compressed bytes can hold",
                      size.claimed_bytes, size.compressed_bytes);
        return text;
    }
    // Below the primary unit the claim can only be right when the unpacked
    // file wrapped past 4 GB, which its compressed size rules out.
    if (size.claimed_bytes < primary_bytes && size.claimed_bytes + WRAP > most) {
        std::snprintf(text, sizeof text,
                      "its gzip trailer claims %lld bytes unpacked, less than the %lld bytes of the image its header "
                      "describes",
                      size.claimed_bytes, primary_bytes);
        return text;
    }
    return "";
}

long long gzip_unpack_bytes(const gzip_unpacked_size& size, long long primary_bytes) {
    return std::max(size.claimed_bytes, primary_bytes);
}
