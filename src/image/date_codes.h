// The observation date and time codes of a FITS DATE-OBS value.
#pragma once

#include <cstdint>

// From a value of the form YYYY-MM-DDTHH:MM:SS (anything may follow, such
// as fractions of a second) sets date_code to YYYYMMDD and time_code to
// HHMMSS; any other value gives -1 for both. Only the separators are tested:
// the digit positions are taken as they are. A null value gives -1 and -1.
void date_obs_codes(const char* value, std::int32_t& date_code, std::int32_t& time_code);
