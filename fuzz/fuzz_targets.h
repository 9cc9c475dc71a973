// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz targets: each takes one input, runs it through one reader of
// outside data, checks what must hold (fuzz_expect) and returns 0. A libFuzzer
// entry (fuzz/libfuzzer/entry.cpp) drives one of them; the seed replay suite
// runs every committed seed through each.
#pragma once

#include <cstddef>
#include <cstdint>

// The input as tarvelox.config, read by configure; also parse_number and
// config_read_line.
int fuzz_config(const std::uint8_t* data, std::size_t size);

// The input as a file under FITS_PATH, read by import_fits and fits_object_peek.
int fuzz_import_fits(const std::uint8_t* data, std::size_t size);

// The input as a .jpg file, read by import_jpeg.
int fuzz_import_jpeg(const std::uint8_t* data, std::size_t size);

// The input as a .tif file under FITS_PATH, read by import_fits (which
// hands it to import_tiff) and fits_object_peek.
int fuzz_import_tiff(const std::uint8_t* data, std::size_t size);

// The input as a .dng file under FITS_PATH, read by import_fits (which hands
// it to import_camera_raw) and fits_object_peek.
int fuzz_import_raw(const std::uint8_t* data, std::size_t size);

// The input's text, cleaned by filelist_cleanfilename.
int fuzz_filename_cleaner(const std::uint8_t* data, std::size_t size);

// The input's texts as batch entries, written by batch_summary_write.
int fuzz_summary_writer(const std::uint8_t* data, std::size_t size);

// The input packed with gzip and as it stands, peeked by gzip_fits_header;
// also the input as header cards, read by fits_card_value and
// fits_claimed_image.
int fuzz_gzip_header(const std::uint8_t* data, std::size_t size);

// The input as CSV records to write (split at 0x01 and NUL bytes) and as CSV
// text to read, through csv_record and csv_read.
int fuzz_csv_reader(const std::uint8_t* data, std::size_t size);

// The input as suspects.csv, read by suspects_read and written back by
// suspects_write.
int fuzz_suspects_file(const std::uint8_t* data, std::size_t size);
