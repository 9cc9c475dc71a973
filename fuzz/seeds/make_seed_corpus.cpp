// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/:
// small valid inputs and a few typical damaged ones, from which the fuzzers
// start. Run by fuzz/make_seed_corpus.sh; the files it writes are committed,
// together with the inputs the fuzzers found (named crash-*, kept by hand).
#include <fitsio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/config.h"
#include "support/fits_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/tiff_fixture.h"

namespace fs = std::filesystem;

namespace {

// Writes each seed as a file in a subfolder of the corpus named after its fuzz target. main sets
// this path before it calls the seed functions, because write_seed builds every file's path from
// it. Text seeds are put together in memory, while FITS, JPEG, TIFF and DNG seeds are first
// written to a file in the temporary folder, read back as bytes, cut short where a damaged one is
// wanted, and stored.
fs::path corpus;

// Reads through the stream buffer, so no whitespace is skipped and no line end is changed. A file
// that does not open gives an empty string.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(corpus / target);
    // Opening truncates a seed left by an earlier run, and the temporary stream closes the file at
    // the end of the statement. NUL bytes in the text are written like others.
    std::ofstream(corpus / target / name, std::ios::binary) << bytes;
}

std::string replace_line(std::string text, int line_number, const std::string& line) {
    std::size_t start = 0;
    for (int i = 1; i < line_number; ++i) start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, line);
}

void config_seeds() {
    const std::string canonical = canonical_config_text("/home/obs01/SNe/data/images/", "/home/obs01/SNe/data/jpegs/");
    write_seed("config", "canonical", canonical);
    std::string crlf;
    for (const char c : canonical) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_seed("config", "crlf", crlf);
    write_seed("config", "wrong_version", replace_line(canonical, 2, "0.5.9"));
    write_seed("config", "fits_output", replace_line(canonical, 8, "FFF"));
    write_seed("config", "two_channels", replace_line(canonical, 8, "TT"));
    write_seed("config", "exponent_count", replace_line(canonical, 32, "4.5e2"));
    write_seed("config", "too_many_stars", replace_line(canonical, 32, "501"));
    write_seed("config", "ten_switches", replace_line(canonical, 38, "1110000000 0.01"));
    write_seed("config", "zero_termination", replace_line(canonical, 43, "00000001100 0"));
    write_seed("config", "long_path", replace_line(canonical, 4, std::string(300, 'p')));
    write_seed("config", "cut_short", canonical.substr(0, canonical.size() / 2));
    // Not a configuration but a lone number with odd signs and a trailing letter, as the config
    // target also runs parse_number on its input.
    write_seed("config", "number", "-+1.25e-1x");
}

void fits_seed(const std::string& name, const fits_fixture& fixture) {
    const fs::path scratch = fs::temp_directory_path() / ("tarvelox-seed-" + name);
    write_fits_fixture(scratch.string(), fixture);
    write_seed("import_fits", name, read_bytes(scratch));
    fs::remove(scratch);
}

// A FITS file written by a CFITSIO sequence that the fixture does not cover.
template <typename Write>
void fits_seed_written(const std::string& name, Write write) {
    const fs::path scratch = fs::temp_directory_path() / ("tarvelox-seed-" + name);
    // CFITSIO does not create a file over an existing one, so a file left by an interrupted run
    // has to go first.
    fs::remove(scratch);
    fitsfile* file = nullptr;
    int status = 0;
    fits_create_diskfile(&file, scratch.c_str(), &status);
    write(file, status);
    fits_close_file(file, &status);
    // CFITSIO's writing calls do nothing once status is set, so the steps in write need no checks
    // of their own and the first error is the one printed.
    if (status != 0) std::cerr << name << ": CFITSIO status " << status << "\n";
    write_seed("import_fits", name, read_bytes(scratch));
    fs::remove(scratch);
}

void write_small_extension(fitsfile* file, int& status) {
    // The first axis varies fastest: the image is 3 wide and 2 high, with 11, 12, 13 as its first
    // row.
    long axes[2] = {3, 2};
    short values[6] = {11, 12, 13, 21, 22, 23};
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    fits_write_img(file, TSHORT, 1, 6, values, &status);
}

void fits_seeds() {
    fits_seed("named_and_dated", {4, 4, USHORT_IMG, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 65535},
                                  {{"OBJECT", "NGC 1234"}, {"DATE-OBS", "2005-11-01T23:14:15"}}});
    const double nan = 0.0 / 0.0;
    // The NaN, -4, 0 and 70000 lie outside the 1 to 65535 that fuzz_check_image allows a pixel, so
    // the importer cannot pass them on as they are.
    fits_seed("float_with_nan", {3, 2, FLOAT_IMG, {nan, 1.5, 70000, -4, 0, 300}, {{"OBJECT", "IC 342"}}});
    fits_seed("bytes", {2, 2, BYTE_IMG, {0, 1, 128, 255}, {}});
    fits_seed_written("cube", [](fitsfile* file, int& status) {
        long axes[3] = {2, 2, 2};
        fits_create_img(file, SHORT_IMG, 3, axes, &status);
    });
    fits_seed_written("extension_after_empty_primary", [](fitsfile* file, int& status) {
        // With no axes the primary array holds no data, and the image created next becomes an
        // extension.
        fits_create_img(file, SHORT_IMG, 0, nullptr, &status);
        write_small_extension(file, status);
    });
    fits_seed_written("tile_compressed", [](fitsfile* file, int& status) {
        // The compression type applies to images created after this call, so it must come first.
        fits_set_compression_type(file, RICE_1, &status);
        write_small_extension(file, status);
    });
    // This is the seed written above, not a temporary file: named_and_dated must already be there,
    // and it is not removed. The cut keeps one FITS block of 2880 bytes.
    const fs::path scratch = corpus / "import_fits" / "named_and_dated";
    write_seed("import_fits", "header_only", read_bytes(scratch).substr(0, 2880));
}

// keep is the number of bytes stored from the start; the default npos stores the whole file.
void jpeg_seed(const std::string& name, const jpeg_fixture& fixture, std::size_t keep = std::string::npos) {
    const fs::path scratch = fs::temp_directory_path() / ("tarvelox-seed-" + name + ".jpg");
    write_jpeg_fixture(scratch.string(), fixture);
    write_seed("import_jpeg", name, read_bytes(scratch).substr(0, keep));
    fs::remove(scratch);
}

std::vector<unsigned char> ramp(std::size_t count) {
    std::vector<unsigned char> samples(count);
    // The cast wraps at 256: sample 36 is 252 and sample 37 is 259 - 256 = 3.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<unsigned char>(i * 7);
    return samples;
}

void jpeg_seeds() {
    jpeg_seed("rgb", {8, 8, 3, ramp(8 * 8 * 3)});
    jpeg_seed("greyscale", {16, 8, 1, ramp(16 * 8)});
    jpeg_seed("cmyk", {8, 8, 4, ramp(8 * 8 * 4)});
    jpeg_seed("one_pixel", {1, 1, 3, {10, 20, 31}});
    jpeg_seed("rgb_cut_short", {16, 16, 3, ramp(16 * 16 * 3)}, 400);
}

void tiff_seed(const std::string& name, tiff_fixture fixture, std::size_t keep = std::string::npos) {
    const fs::path scratch = fs::temp_directory_path() / ("tarvelox-seed-" + name + ".tif");
    fixture.values.resize(std::size_t(fixture.width) * fixture.height * fixture.channels);
    // Gives whole numbers from 1 to 200, which fit 8-bit samples: value 5 is 1 + 185 = 186, and
    // value 6 is 1 + 222 % 200 = 23.
    for (std::size_t i = 0; i < fixture.values.size(); ++i) fixture.values[i] = 1 + (i * 37) % 200;
    // The float and double seeds use format 3; their samples become fractions from 1/255 to
    // 200/255.
    if (fixture.format == 3) {
        for (double& value : fixture.values) value /= 255;
    }
    write_tiff_fixture(scratch.string(), fixture);
    write_seed("import_tiff", name, read_bytes(scratch).substr(0, keep));
    fs::remove(scratch);
}

tiff_fixture tiff_form(int bits, int format, int channels, int compression, bool tiled, bool separate = false) {
    tiff_fixture f;
    f.width = 20;
    f.height = 18;
    f.bits = bits;
    f.format = format;
    f.channels = channels;
    f.compression = compression;
    f.tiled = tiled;
    f.separate = separate;
    f.date_time = "2026:12:20 21:14:05";
    return f;
}

void tiff_seeds() {
    tiff_seed("grey_8", tiff_form(8, 1, 1, 1, false));
    tiff_seed("grey_16_lzw", tiff_form(16, 1, 1, 5, false));
    tiff_seed("grey_16_tiles_deflate", tiff_form(16, 1, 1, 8, true));
    tiff_seed("int_32_packbits", tiff_form(32, 2, 1, 32773, false));
    tiff_seed("float_32_tiles", tiff_form(32, 3, 1, 1, true));
    tiff_seed("double_64", tiff_form(64, 3, 1, 8, false));
    tiff_seed("rgb_8_separate", tiff_form(8, 1, 3, 1, false, true));
    tiff_seed("rgb_16_tiles_lzw", tiff_form(16, 1, 3, 5, true));
    // The samples alone take 20 * 18 * 2 = 720 bytes, so 300 bytes cannot hold them all.
    tiff_seed("grey_16_cut_short", tiff_form(16, 1, 1, 1, false), 300);
}

void raw_seeds() {
    const fs::path scratch = fs::temp_directory_path() / "tarvelox-seed-mosaic.dng";
    std::vector<std::uint16_t> mosaic(32 * 24);
    // Stays within 200 to 3199: sample 57 is 200 + 3021 % 3000 = 221.
    for (std::size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<std::uint16_t>(200 + (i * 53) % 3000);
    write_dng_fixture(scratch.string(), 32, 24, mosaic, "2026:12:20 21:14:05");
    const std::string bytes = read_bytes(scratch);
    write_seed("import_raw", "dng_mosaic", bytes);
    write_seed("import_raw", "dng_cut_short", bytes.substr(0, bytes.size() / 2));
    fs::remove(scratch);
}

void cleaner_seeds() {
    write_seed("filename_cleaner", "uri", "file:///C:/images/sub/x.fit\r\n");
    write_seed("filename_cleaner", "doubled_separators", "//a///b/");
    write_seed("filename_cleaner", "two_lines", "a/b\nc/d");
    write_seed("filename_cleaner", "drive_in_uri", "file:C:/images/x.fit");
    write_seed("filename_cleaner", "absolute", "/home/obs/img/x.fit");
    write_seed("filename_cleaner", "odd_characters", "\\-a b/%20\"q\"/[1](2)/\xc3\xa9t\xc3\xa9\x7f.fits");
}

// Texts split at NUL bytes: subject and template names in turn.
void summary_seeds() {
    using namespace std::string_literals;
    // The s suffix keeps the whole literal; as a plain C string it would end at its first NUL.
    write_seed("summary_writer", "matching_pair", "NGC1234_s.fits\0NGC1234_t.fits"s);
    write_seed("summary_writer", "quotes_and_commas", "say \"hi\", then.fits\0\"\"\0sa,\"\n.fits\0,,,"s);
    write_seed("summary_writer", "line_ends", "a\r\nb.fits\0a\n\0\n\n"s);
    write_seed("summary_writer", "empty_names", "\0\0\0"s);
}

// One header card: the keyword padded to 8 characters, "= " and the value,
// padded to 80.
std::string card(const std::string& keyword, const std::string& value) {
    std::string text = keyword;
    // resize cuts as well as pads, so a card is 80 bytes whatever its parts. An empty value leaves
    // out the "= ", as END and COMMENT need.
    text.resize(8, ' ');
    if (!value.empty()) text += "= " + value;
    text.resize(80, ' ');
    return text;
}

// Header blocks: the cards, END, and blanks up to a whole 2880-byte block.
std::string header(const std::vector<std::string>& cards, bool end = true) {
    std::string text;
    for (const std::string& c : cards) text += c;
    if (end) text += card("END", "");
    // Rounds up to whole blocks: 6 cards are 480 bytes and fill one block, 46 cards are 3680 bytes
    // and need two, 5760 bytes.
    text.resize((text.size() + 2879) / 2880 * 2880, ' ');
    return text;
}

// Uncompressed headers: the target packs each input itself.
void gzip_seeds() {
    const std::vector<std::string> image = {card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "2"),
                                            card("NAXIS1", "2048"), card("NAXIS2", "2048")};
    std::vector<std::string> named = image;
    // In a FITS string two quotes stand for one, and the blanks before the closing quote are
    // padding.
    named.push_back(card("OBJECT", "'NGC 7331''s field  ' / the target"));
    named.push_back(card("DATE-OBS", "'2005-11-01T23:14:15'"));
    write_seed("gzip_header", "named_and_dated", header(named));
    write_seed("gzip_header", "without_end", header(image, false));
    // The width is the largest signed 64-bit number, so multiplying it by the height or the 8
    // bytes of a pixel overflows, while the target expects a claim of at most 2^62 bytes.
    std::vector<std::string> huge = {card("SIMPLE", "T"), card("BITPIX", "-64"), card("NAXIS", "2"),
                                     card("NAXIS1", "9223372036854775807"), card("NAXIS2", "3000000000")};
    write_seed("gzip_header", "huge_claim", header(huge));
    std::vector<std::string> long_header = image;
    for (int i = 0; i < 40; ++i) long_header.push_back(card("COMMENT", ""));
    write_seed("gzip_header", "two_blocks", header(long_header));
    // The length 4 is given because the last of these bytes is NUL, which would otherwise end the
    // string early. The header after them is not compressed.
    write_seed("gzip_header", "gzip_signature", std::string("\x1f\x8b\x08\x00", 4) + header(image));
}

// Records split at 0x01 and fields at NUL bytes, and CSV text as it is.
void csv_seeds() {
    using namespace std::string_literals;
    // Three records: "a", "b,c" and a quoted word; a text of two lines and an empty field; three
    // empty fields.
    write_seed("csv_reader", "fields_to_write", "a\0b,c\0say \"hi\"\x01two\nlines\0\x01\0\0"s);
    write_seed("csv_reader", "formulas", "=1+2\0-12.5\0'@x\0\tx\0\rcr\x01+\0-inf"s);
    // Ends right after a comma, so the last record has an empty third field and no line end.
    write_seed("csv_reader", "trailing_comma_no_line_end", "time,x,y\r\nt,1.00,"s);
    write_seed("csv_reader", "quoted_last_field", "a,\"b\r\nc\"\"d\"\nx,\"\""s);
    write_seed("csv_reader", "bad_quote", "a,b\"c\r\n"s);
}

// suspects.csv files: as written, damaged, and as other programs leave them.
void suspects_seeds() {
    const std::string columns = "time,subject,object,template,x,y,value,ra,dec\r\n";
    write_seed("suspects_file", "two_marks",
               columns + "2026-12-21T19:30:05Z,night/ngc7331.fits,NGC7331,old/ngc7331.fits,1024.00,1015.00,4321,"
                        "339.266917,34.415972\r\n2026-12-21T19:31:00Z,\"odd, \"\"name\"\".fits\",M51,,3.00,4.00,blank,,\r\n");
    write_seed("suspects_file", "last_row_without_line_end", columns + "t,s.fits,M51,t.fits,40.00,30.00,1250,,");
    // The first and last rows end in CR LF, the middle one in a bare LF.
    write_seed("suspects_file", "odd_numbers", columns + "t,s,o,p,1e308,12.345678,1,,\r\nt,s,o,p,abc,,blank,,\n"
                                                        "t,s,o,p,+7, 0x10,1,nan,inf\r\n");
    // A leading quote guards the formula-like texts, while the negative numbers stand without one.
    write_seed("suspects_file", "formulas", columns + "'=1+2,\"'=HYPERLINK(\"\"x\"\")\",'-M51,'@t,-3.00,4.00,-12,-0.5,'+c\r\n");
    write_seed("suspects_file", "wrong_field_count", columns + "a,b,c\r\n");
    write_seed("suspects_file", "not_a_suspects_file", "my notes\n");
    write_seed("suspects_file", "header_only", columns);
}

}  // namespace

int main(int argc, char** argv) {
    // A missing or extra argument ends the run before any seed is written.
    if (argc != 2) {
        std::cerr << "usage: make_seed_corpus CORPUS_FOLDER\n";
        return 2;
    }
    corpus = argv[1];
    config_seeds();
    fits_seeds();
    jpeg_seeds();
    tiff_seeds();
    raw_seeds();
    cleaner_seeds();
    csv_seeds();
    suspects_seeds();
    summary_seeds();
    gzip_seeds();
    return 0;
}
