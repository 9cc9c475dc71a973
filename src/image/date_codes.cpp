#include "image/date_codes.h"

#include <cstring>
#include <initializer_list>

namespace {

// The decimal number whose digits are the characters at the positions, each
// worth its code minus the code of '0'.
std::int32_t digits_at(const char* value, std::initializer_list<int> positions) {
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
    date_code = digits_at(value, {0, 1, 2, 3, 5, 6, 8, 9});
    time_code = digits_at(value, {11, 12, 14, 15, 17, 18});
}
