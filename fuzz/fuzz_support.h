// SPDX-License-Identifier: GPL-3.0-or-later
// Shared parts of the fuzz targets: a scratch folder for the files that a
// target writes per input, and property checks whose failures the libFuzzer
// entry turns into a crash and the seed replay suite into a test failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz target: takes one input, checks what must hold, returns 0.
using fuzz_target = int (*)(const std::uint8_t* data, std::size_t size);

// The folder, made once per process and removed at exit, in which targets
// write their input files. Ends in "/".
const std::string& fuzz_scratch_folder();

// Writes the input as the file name inside the scratch folder; gives the
// full path.
std::string fuzz_write_input(const char* name, const std::uint8_t* data, std::size_t size);

// The input as text: its bytes up to the first NUL.
std::string fuzz_input_text(const std::uint8_t* data, std::size_t size);

// Records a broken property (what, with the detail) when holds is false.
void fuzz_expect(bool holds, const char* what, const std::string& detail = "");

// The properties broken since the last call, and forgets them.
std::vector<std::string> fuzz_take_broken_properties();

// Starts each input with a fresh tarvelox.log in the scratch folder, so that
// a long run does not grow one log without end.
void fuzz_fresh_log();
