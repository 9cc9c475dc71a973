// SPDX-License-Identifier: GPL-3.0-or-later
// The name a save writes: the extension of its kind added when missing.
#include "image/output_name.h"

#include <gtest/gtest.h>

namespace {

struct name_case {
    const char* typed;
    const char* as_jpeg;
    const char* as_fits;
};

TEST(output_name, adds_the_extension_of_the_kind_when_it_is_missing) {
    const name_case cases[] = {
        {"night", "night.jpg", "night.fits"},
        {"night.jpg", "night.jpg", "night.jpg.fits"},
        {"night.JPEG", "night.JPEG", "night.JPEG.fits"},
        {"night.Jpg", "night.Jpg", "night.Jpg.fits"},
        {"night.fits", "night.fits.jpg", "night.fits"},
        {"night.FIT", "night.FIT.jpg", "night.FIT"},
        {"night.fts", "night.fts.jpg", "night.fts"},
        {"ngc7331.2026-12-20", "ngc7331.2026-12-20.jpg", "ngc7331.2026-12-20.fits"},
        {"out.d/night", "out.d/night.jpg", "out.d/night.fits"},
        {"jpg", "jpg.jpg", "jpg.fits"},
        // Names that name no file stay, so that the writer refuses them.
        {"", "", ""},
        {"out/", "out/", "out/"},
        {"out/..", "out/..", "out/.."},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(output_file_name(c.typed, output_kind::jpeg), c.as_jpeg) << c.typed;
        EXPECT_EQ(output_file_name(c.typed, output_kind::fits), c.as_fits) << c.typed;
    }
}

}  // namespace
