// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/date_codes.h"

#include <cstring>
#include <initializer_list>

namespace {

// The decimal number whose digits are the characters at the positions, each
// worth its code minus the code of '0'.
std::int32_t digits_at(const char* value, std::initializer_list<int> positions) {
    // Summed in 64 bits because date_obs_codes passes characters it has not checked: eight of code
    // 255 count 207 each and give 2299999977, more than a signed 32-bit number holds.
    std::int64_t code = 0;
    for (int position : positions) code = code * 10 + (static_cast<unsigned char>(value[position]) - '0');
    return static_cast<std::int32_t>(code);
}

}  // namespace

void date_obs_codes(const char* value, std::int32_t& date_code, std::int32_t& time_code) {
    date_code = -1;
    time_code = -1;
    if (value == nullptr || std::strlen(value) < 19) return;
    if (value[4] != '-' || value[7] != '-' || value[10] != 'T' || value[13] != ':' || value[16] != ':') return;
    // 2021-03-04T05:06:07 gives 20210304 and 50607: the time code loses its leading zero.
    date_code = digits_at(value, {0, 1, 2, 3, 5, 6, 8, 9});
    time_code = digits_at(value, {11, 12, 14, 15, 17, 18});
}

void tiff_date_time_codes(const char* value, std::int32_t& date_code, std::int32_t& time_code) {
    date_code = -1;
    time_code = -1;
    if (value == nullptr || std::strlen(value) < 19) return;
    for (int i = 0; i < 19; ++i) {
        // The form expected at position i: a separator, or '0' standing for any digit.
        const char want = i == 4 || i == 7 || i == 13 || i == 16 ? ':' : i == 10 ? ' ' : '0';
        const bool digit = value[i] >= '0' && value[i] <= '9';
        if (want == '0' ? !digit : value[i] != want) return;
    }
    const std::int32_t month = digits_at(value, {5, 6});
    const std::int32_t day = digits_at(value, {8, 9});
    // Turns away the all-zero value, whose month is 0. The day is not compared with the length of
    // the month.
    if (month < 1 || month > 12 || day < 1 || day > 31) return;
    // A second of 60 is let through, as a leap second has it.
    if (digits_at(value, {11, 12}) > 23 || digits_at(value, {14, 15}) > 59 || digits_at(value, {17, 18}) > 60) return;
    date_code = digits_at(value, {0, 1, 2, 3, 5, 6, 8, 9});
    time_code = digits_at(value, {11, 12, 14, 15, 17, 18});
}

void clock_time_codes(std::time_t when, std::int32_t& date_code, std::int32_t& time_code) {
    date_code = -1;
    time_code = -1;
    std::tm local {};
    if (when == 0 || localtime_r(&when, &local) == nullptr) return;
    // Keeps the year to four digits, so that the date code has the form YYYYMMDD and fits 32 bits.
    if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 9999) return;
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    date_code = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    time_code = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}
