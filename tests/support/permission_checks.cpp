// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/permission_checks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Drops the two overriding capabilities from the thread's effective set on construction and puts
// the saved set back on destruction. Both bits are in the first of the two 32-bit words that
// version 3 of the interface uses.
constexpr unsigned OVERRIDES = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

permission_checks::permission_checks() {
    __user_cap_data_struct data[2] = {};
    if (!get(data)) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    if ((data[0].effective & OVERRIDES) == 0) {
        obeyed_ = true;
        return;
    }
    data[0].effective &= ~OVERRIDES;
    // If the change is refused, both flags stay false and the destructor has nothing to undo.
    if (!set(data)) return;
    restore_ = true;
    obeyed_ = true;
}

permission_checks::~permission_checks() {
    if (!restore_) return;
    __user_cap_data_struct data[2] = {};
    // Reading the sets again keeps the current permitted and inheritable words, so only the
    // effective ones are put back.
    if (!get(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    set(data);
}
