// SPDX-License-Identifier: GPL-3.0-or-later
// Uncompressed strips read straight from the file give what libtiff's own
// decoding gives: the same pixels and file values as the same samples
// written compressed (which libtiff decodes), in either byte order, on one
// thread and on several.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/import.h"
#include "image/tiff_import.h"
#include "image/tiff_plain_strips.h"
#include "platform/parallel_blocks.h"
#include "support/temp_folder.h"

namespace {

constexpr int WIDTH = 301;  // 602 bytes a 16-bit row: a block holds 108 rows, no whole number of strips
constexpr int HEIGHT = 517;

struct strip_form {
    std::string name;
    int bits;
    int format;             // SAMPLEFORMAT_UINT or SAMPLEFORMAT_IEEEFP
    int samples;            // 2: grey with an extra (alpha) sample
    bool big_endian;
    std::uint32_t rows_per_strip;
    bool min_is_white;
};

void PrintTo(const strip_form& form, std::ostream* out) { *out << form.name; }

// Sample s of pixel i: a field with every level of 16 bits used, 0 at a few
// places (blank for an integer form).
double sample_value(const strip_form& form, std::size_t i, int s) {
    if (s > 0) return 77;
    const double level = i % 97 == 5 ? 0.0 : double((i * 40503u) % 65536u);
    if (form.format == SAMPLEFORMAT_IEEEFP) return level / 65535.0 * 3.0 - 1.0;
    return form.bits == 8 ? double(std::uint32_t(level) >> 8) : level;
}

struct tiff_closer {
    void operator()(TIFF* file) const { TIFFClose(file); }
};

// The form's image, in strips of its rows, with compression.
void write_form(const std::string& path, const strip_form& form, int compression) {
    std::unique_ptr<TIFF, tiff_closer> file(TIFFOpen(path.c_str(), form.big_endian ? "wb" : "wl"));
    ASSERT_TRUE(file) << path;
    TIFF* t = file.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(WIDTH));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(HEIGHT));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(form.bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(form.format));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(form.samples));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(form.min_is_white ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(compression));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, form.rows_per_strip);
    if (form.samples > 1) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &kind);
    }
    const std::size_t sample_bytes = std::size_t(form.bits) / 8;
    std::vector<unsigned char> row(std::size_t(WIDTH) * form.samples * sample_bytes);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int s = 0; s < form.samples; ++s) {
                unsigned char* at = row.data() + (std::size_t(x) * form.samples + s) * sample_bytes;
                const double v = sample_value(form, std::size_t(y) * WIDTH + x, s);
                if (form.format == SAMPLEFORMAT_IEEEFP) {
                    const float f = static_cast<float>(v);
                    std::memcpy(at, &f, sizeof f);
                } else if (form.bits == 8) {
                    *at = static_cast<std::uint8_t>(v);
                } else {
                    const auto w = static_cast<std::uint16_t>(v);
                    std::memcpy(at, &w, sizeof w);
                }
            }
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0), 1) << path;
    }
}

class tiff_plain_strips : public testing::TestWithParam<strip_form> {
protected:
    void SetUp() override { config_reset(); }
    void TearDown() override {
        set_thread_count(1);
        config_reset();
    }
    image_ptr read(const std::string& name) {
        return import_tiff((folder.slash() + name).c_str(), import_settings{folder.slash(), false, true, true});
    }
    temp_folder folder;
    error_recorder errors;
};

TEST_P(tiff_plain_strips, read_as_libtiff_decodes_the_same_samples) {
    const strip_form& form = GetParam();
    write_form(folder.slash() + "plain.tif", form, COMPRESSION_NONE);
    write_form(folder.slash() + "packed.tif", form, COMPRESSION_LZW);
    // The plain file is read straight from its bytes, the packed one by libtiff.
    for (const auto& [name, plain] : {std::pair{"plain.tif", true}, std::pair{"packed.tif", false}}) {
        std::unique_ptr<TIFF, tiff_closer> file(TIFFOpen((folder.slash() + name).c_str(), "r"));
        ASSERT_TRUE(file) << name;
        const std::size_t sample_bytes = std::size_t(form.bits) / 8;
        plain_strips strips;
        EXPECT_EQ(plain_strip_layout(file.get(), 1, sample_bytes * form.samples * WIDTH, sample_bytes, strips), plain)
            << name;
    }
    set_thread_count(1);
    const image_ptr decoded = read("packed.tif");
    ASSERT_TRUE(decoded) << (errors.messages().empty() ? "" : errors.messages()[0]);
    // The field itself, so that two equally wrong reads cannot agree.
    const std::size_t probe = 3 * WIDTH + 7;
    if (form.format == SAMPLEFORMAT_IEEEFP) {
        ASSERT_EQ(decoded->file_values.size(), std::size_t(WIDTH) * HEIGHT);
        EXPECT_FLOAT_EQ(decoded->file_values[probe], static_cast<float>(sample_value(form, probe, 0)));
    } else {
        const auto top = std::int32_t((1 << form.bits) - 1);
        const auto stored = static_cast<std::int32_t>(sample_value(form, probe, 0));
        EXPECT_EQ(decoded->pixels[probe], form.min_is_white ? top - stored : stored);
        EXPECT_EQ(decoded->pixels[5], form.min_is_white ? top : BLANK_VALUE);
    }
    for (const int threads : {1, 6}) {
        set_thread_count(threads);
        const image_ptr plain = read("plain.tif");
        ASSERT_TRUE(plain) << threads << " threads";
        EXPECT_EQ(plain->pixels, decoded->pixels) << threads << " threads";
        EXPECT_EQ(plain->file_values, decoded->file_values) << threads << " threads";
        EXPECT_EQ(plain->lower_decile, decoded->lower_decile) << threads << " threads";
        EXPECT_EQ(plain->upper_decile, decoded->upper_decile) << threads << " threads";
    }
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    image, tiff_plain_strips,
    testing::Values(strip_form{"grey_16_little_endian", 16, SAMPLEFORMAT_UINT, 1, false, 7, false},
                    strip_form{"grey_16_big_endian", 16, SAMPLEFORMAT_UINT, 1, true, 7, false},
                    // One strip of all rows, which libtiff reads as strips of its own size.
                    strip_form{"grey_16_one_strip_big_endian", 16, SAMPLEFORMAT_UINT, 1, true, HEIGHT, false},
                    strip_form{"grey_16_row_strips_min_is_white", 16, SAMPLEFORMAT_UINT, 1, false, 1, true},
                    strip_form{"grey_16_with_alpha_big_endian", 16, SAMPLEFORMAT_UINT, 2, true, 64, false},
                    strip_form{"grey_8", 8, SAMPLEFORMAT_UINT, 1, false, 13, false},
                    strip_form{"float_big_endian", 32, SAMPLEFORMAT_IEEEFP, 1, true, 20, false},
                    strip_form{"float_little_endian", 32, SAMPLEFORMAT_IEEEFP, 1, false, 20, false}),
    [](const testing::TestParamInfo<strip_form>& info) { return info.param.name; });

// Reads n little-endian bytes at i.
std::uint32_t little_endian(const std::string& bytes, std::size_t i, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(i + k));
    return v;
}

// A last strip said to lie beyond the end of the file is refused in
// libtiff's words, as before the strips were read straight from the file.
TEST(tiff_plain_strips_short, a_strip_beyond_the_end_of_the_file_is_refused_in_the_librarys_words) {
    config_reset();
    temp_folder folder;
    error_recorder errors;
    const strip_form form{"short", 16, SAMPLEFORMAT_UINT, 1, false, 7, false};
    const std::string path = folder.slash() + "short.tif";
    write_form(path, form, COMPRESSION_NONE);
    std::string bytes = read_text_file(path);
    const std::size_t directory = little_endian(bytes, 4, 4);
    bool patched = false;
    for (std::uint32_t e = 0; e < little_endian(bytes, directory, 2); ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (little_endian(bytes, entry, 2) != TIFFTAG_STRIPOFFSETS) continue;
        ASSERT_EQ(little_endian(bytes, entry + 2, 2), 4u);  // LONG offsets, in an array of their own
        const std::size_t last = little_endian(bytes, entry + 8, 4) + 4 * (little_endian(bytes, entry + 4, 4) - 1);
        const std::uint32_t beyond = static_cast<std::uint32_t>(bytes.size() + 4096);
        for (int k = 0; k < 4; ++k) bytes.at(last + k) = static_cast<char>(beyond >> (8 * k));
        patched = true;
    }
    ASSERT_TRUE(patched);
    write_text_file(path, bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(import_tiff(path.c_str(), import_settings{folder.slash(), false, true, false}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(errors.messages().size(), 1u);
    const std::string words = "Cannot decode " + path + ": ";
    const std::string& message = errors.messages()[0];
    ASSERT_NE(message.find(words), std::string::npos) << message;
    EXPECT_GT(message.find(". Fatal error."), message.find(words) + words.size()) << message;
}

}  // namespace
