// SPDX-License-Identifier: GPL-3.0-or-later
// The observation date and time codes of a FITS DATE-OBS value, a TIFF
// DateTime value and a camera's clock time.
#pragma once

#include <cstdint>
#include <ctime>

// From a value of the form YYYY-MM-DDTHH:MM:SS (anything may follow, such
// as fractions of a second) sets date_code to YYYYMMDD and time_code to
// HHMMSS; any other value gives -1 for both. Only the separators are tested:
// the digit positions are taken as they are. A null value gives -1 and -1.
void date_obs_codes(const char* value, std::int32_t& date_code, std::int32_t& time_code);

// From a TIFF DateTime value, "YYYY:MM:DD HH:MM:SS", sets date_code to
// YYYYMMDD and time_code to HHMMSS. Any other value (a null one, one with a
// character other than a digit where a digit belongs, a month or an hour out
// of range, the all-blank or all-zero value of an unset clock) gives -1 and -1.
void tiff_date_time_codes(const char* value, std::int32_t& date_code, std::int32_t& time_code);

// The codes of a camera's clock time as its raw reader gives it (seconds of
// the epoch, from the clock's date and time read as local time): the same
// date and time read back in local time. 0 (no time known) gives -1 and -1.
void clock_time_codes(std::time_t when, std::int32_t& date_code, std::int32_t& time_code);
