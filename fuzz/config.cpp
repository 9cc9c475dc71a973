// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the configuration reader. The input is written as
// tarvelox.config and read with configure; its text also goes through
// parse_number, and its bytes through config_read_line.
#include "fuzz_targets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/config.h"
#include "fuzz_support.h"

namespace {

// Checks the global settings that configure leaves behind, whether it reported success or failure,
// so it must run before fuzz_config resets them.
void check_settings(int status) {
    fuzz_expect(status == 0 || status == 1, "configure sets the status to 0 or 1", std::to_string(status));
    fuzz_expect(FITS_PATH.size() < CONFIG_LINE_SIZE, "FITS_PATH holds at most 255 characters");
    fuzz_expect(JPEG_PATH.size() < CONFIG_LINE_SIZE, "JPEG_PATH holds at most 255 characters");
    for (const opt_steps* list : {&PRE_SNE_OPT_VARS, &SNE_OPT_VARS}) {
        fuzz_expect(list->count >= 0 && list->count <= OPT_STEPS_CAPACITY, "a step list holds 0 to 64 steps",
                    std::to_string(list->count));
        // The second bound keeps the loop inside the array even if the count was out of range and
        // fuzz_expect returned.
        for (int i = 0; i < list->count && i < OPT_STEPS_CAPACITY; ++i) {
            const opt_step& step = list->steps[i];
            fuzz_expect(std::strlen(step.switches) == 11 && std::strspn(step.switches, "01") == 11,
                        "a step has eleven switches of 0 and 1");
            fuzz_expect(step.termination != 0.0, "a step's termination parameter is never 0");
        }
    }
}

// Plain decimals ("-12.5", "7", "0.25") must read as the C library reads them.
void check_plain_decimal(const std::string& text) {
    // Returns without a check for text that isn't a plain decimal, such as "1e5" or "+3". An empty
    // text ends at the zero digit count.
    std::size_t digits = 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return;
        }
    }
    // A double can represent any decimal of up to 15 digits faithfully, so beyond that the two
    // readers could differ by rounding alone.
    if (digits == 0 || digits > 15) return;
    const double expected = std::strtod(text.c_str(), nullptr);
    const double got = parse_number(text.c_str());
    // The tolerance is relative: 1000 may be off by 1e-9, while an expected 0 must be read as
    // exactly 0.
    fuzz_expect(std::fabs(got - expected) <= 1e-12 * std::fabs(expected), "parse_number reads a plain decimal",
                text + " gave " + std::to_string(got));
}

void check_lines(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return;
    // The 16 spare bytes and the fill of 'x' make a missing terminator show up as a length of
    // CONFIG_LINE_SIZE or more.
    char line[CONFIG_LINE_SIZE + 16];
    std::memset(line, 'x', sizeof line);
    while (std::feof(file) == 0 && std::ferror(file) == 0) {
        config_read_line(file, line);
        const std::size_t length = strnlen(line, sizeof line);
        fuzz_expect(length < CONFIG_LINE_SIZE, "a line read is at most 255 characters and terminated");
        for (std::size_t k = 0; k < length && k < CONFIG_LINE_SIZE; ++k) {
            // Without the cast, bytes above 127 could appear as negative numbers.
            const auto code = static_cast<unsigned char>(line[k]);
            fuzz_expect(code >= 32 && code <= 127, "a line read holds only codes 32 to 127");
        }
    }
    std::fclose(file);
}

}  // namespace

int fuzz_config(const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_log();
    fuzz_write_input("tarvelox.config", data, size);
    const std::filesystem::path previous = std::filesystem::current_path();
    // configure looks for its file in the current folder, so the process moves there and returns
    // before the checks. The resets before and after keep one input's settings from reaching the
    // next.
    std::filesystem::current_path(fuzz_scratch_folder());
    config_reset();
    int status = 0;
    configure(status);
    std::filesystem::current_path(previous);
    check_settings(status);

    const std::string text = fuzz_input_text(data, size);
    parse_number(text.c_str());
    check_plain_decimal(text);
    check_lines(data, size);
    config_reset();
    return 0;
}
