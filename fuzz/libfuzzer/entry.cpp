// SPDX-License-Identifier: GPL-3.0-or-later
// The libFuzzer entry for one target, chosen at compile time with
// -DFUZZ_TARGET=fuzz_<name> (fuzz/run_fuzzers.sh builds one per target with
// clang). A broken property ends the run as a crash, so that libFuzzer keeps
// the input.
#include <cstdio>
#include <cstdlib>

#include "../fuzz_support.h"
#include "../fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_TARGET(data, size);
    const std::vector<std::string> broken = fuzz_take_broken_properties();
    for (const std::string& property : broken) std::fprintf(stderr, "broken property: %s\n", property.c_str());
    if (!broken.empty()) std::abort();
    return 0;
}
