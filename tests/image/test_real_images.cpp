// SPDX-License-Identifier: GPL-3.0-or-later
// Every real observation in the shared data folder, imported as a user would
// load it: the right size, sensible display levels, the date and time codes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/import.h"
#include "support/real_observations.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// An empty path means that the shared data folder is absent, and the test below then skips instead
// of failing.
fs::path real_data_folder() { return real_observations_folder(); }

// Expected values for one file. A code of -1 means that the header gives no usable date or time.
// The codes are plain integers, so a time before ten o'clock has only five digits, as in 40939.
struct known_image {
    int width, height;
    std::string object_name;
    std::int32_t date_code, time_code;
};

// What the files' own headers say (see the PROVENANCE notes beside them).
const std::map<std::string, known_image> known_images = {
    {"pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits", {1523, 1020, "PDS 110", 20170816, 150834}},
    {"pds110-lco-ogg/ogg0m404-kb82-20170815-1160-e91.fits.fz", {1523, 1020, "PDS 110", 20170816, 150856}},
    {"pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits", {1523, 1020, "PDS 110", 20170817, 150837}},
    {"als-m27-zwo/Light_1069.fits", {1304, 976, "Unknown", 20180907, 223145}},
    {"als-m27-zwo/Light_1114.fits", {1304, 976, "Unknown", 20180907, 223706}},
    {"als-m27-zwo/Light_1171.fits", {1304, 976, "Unknown", 20180907, 224353}},
    {"als-m27-zwo/Light_1254.fits", {1304, 976, "Unknown", 20180907, 225345}},
    {"als-m27-zwo/Light_1264.fits", {1304, 976, "Unknown", 20180907, 225456}},
    {"als-m27-zwo/Light_1283.fits", {1304, 976, "Unknown", 20180907, 225712}},
    {"m13-orion-seq/M13_blue_0001.fits", {1392, 1040, "[undefined]", 20130505, 40939}},
    {"m13-orion-seq/M13_blue_0005.fits", {1392, 1040, "[undefined]", 20130505, 41026}},
    // DATE-OBS as DD/MM/YY, date only, or with a year past 99: no codes.
    {"singles/M6707HH.fits", {1059, 1059, "M67", -1, -1}},
    {"singles/M51.fits", {512, 512, "m51  B  600s", -1, -1}},
    {"singles/HorseHead.fits", {891, 893, "data", 19901222, 134900}},
    {"singles/a8280271.fits", {536, 520, "rf0420", -1, -1}},
    {"singles/astride_long.fits", {512, 512, "T07490", -1, -1}},
    {"apod-jpeg/apod1.jpg", {800, 526, "[undefined]", -1, -1}},
    {"apod-jpeg/apod4.jpg", {719, 507, "[undefined]", -1, -1}},
    {"apod-jpeg/sdss.jpg", {496, 340, "[undefined]", -1, -1}},
};

// The comparison is case-sensitive, so a name ending in ".FITS" is passed over. ".fits.fz" needs
// its own entry because such a name does not end in ".fits".
bool is_image_file(const fs::path& file) {
    const std::string name = file.filename().string();
    for (const char* ending : {".fits", ".fit", ".fts", ".fits.fz", ".jpg", ".jpeg"}) {
        if (name.ends_with(ending)) return true;
    }
    return false;
}

TEST(real_images, import_with_their_size_levels_and_codes) {
    const fs::path folder = real_data_folder();
    if (folder.empty()) GTEST_SKIP() << "no real observations here (../shared/data/real is absent)";
    temp_folder scratch;
    working_folder here(scratch.path());
    error_recorder errors;
    const import_settings reading{folder.string() + "/"};

    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && is_image_file(entry.path())) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    ASSERT_FALSE(names.empty());
    std::size_t known_seen = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        image_ptr image = import_fits(name.c_str(), reading);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height);

        // Every pixel is valid or blank, and the levels lie in order inside
        // the valid range, with most of the picture between them.
        std::size_t blanks = 0;
        for (std::int32_t p : image->pixels) {
            if (p == BLANK_VALUE) {
                ++blanks;
            } else {
                ASSERT_TRUE(p >= 1 && p <= 65535) << p;
            }
        }
        EXPECT_LT(blanks, image->pixels.size() / 100);
        EXPECT_GE(image->minimum, 1);
        EXPECT_LE(image->minimum, image->lower_decile);
        EXPECT_LT(image->lower_decile, image->upper_decile);
        EXPECT_LE(image->upper_decile, image->maximum);
        EXPECT_LE(image->maximum, 65535);
        EXPECT_TRUE(std::isfinite(image->mean_excess));
        EXPECT_GT(image->mean_excess, 0.0);

        const auto known = known_images.find(name);
        if (known != known_images.end()) {
            ++known_seen;
            EXPECT_EQ(image->width, known->second.width);
            EXPECT_EQ(image->height, known->second.height);
            EXPECT_STREQ(image->object_name, known->second.object_name.c_str());
            EXPECT_EQ(image->date_code, known->second.date_code);
            EXPECT_EQ(image->time_code, known->second.time_code);
        }
        if (name.starts_with("pds110")) {
            // Floats with saturated stars above 65535 and bad pixels below 0:
            // the stars reach the top of the working range, and the holes are
            // values (the lowest), not blank.
            EXPECT_GT(std::count(image->pixels.begin(), image->pixels.end(), PIXEL_VALID_MAX), 0);
            EXPECT_EQ(blanks, 0u);
        }

        // The header peek agrees with the import on the codes and the name.
        int date = 0;
        int time = 0;
        const std::optional<std::string> peeked = fits_object_peek(name.c_str(), reading, &date, &time);
        ASSERT_TRUE(peeked);
        EXPECT_EQ(date, image->date_code);
        EXPECT_EQ(time, image->time_code);
        std::string stripped = image->object_name;
        fits_objfield_alphanum_strip(stripped.data(), true);
        stripped.resize(std::strlen(stripped.c_str()));
        if (std::strcmp(image->object_name, "[undefined]") != 0 && !stripped.empty()) {
            EXPECT_EQ(*peeked, stripped);
        } else {
            EXPECT_EQ(*peeked, fits_filename_candidate(name.c_str()));
        }
    }
    EXPECT_EQ(known_seen, known_images.size()) << "a file described above is missing";
    EXPECT_TRUE(errors.messages().empty());
}

}  // namespace
