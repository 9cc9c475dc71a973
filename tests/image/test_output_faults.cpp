// SPDX-License-Identifier: GPL-3.0-or-later
// A save that cannot be made never costs the file it was to replace: every
// writer, against every way a target can fail, leaves the old file as it was,
// no temporary file behind, and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/fits_export.h"
#include "image/jpeg_export.h"
#include "platform/csv_writer.h"
#include "support/file_size_limit.h"
#include "support/permission_checks.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs three writers against five kinds of failing target, then checks two saves that succeed.
// Each writer is wrapped as a call that takes a path and returns whether it reported success, so a
// single test body serves them all. That body prepares the fault, lists the folder, writes, and
// compares the listing and the target with what was there before. The pictures come from this
// function, which fills them by a fixed formula so that each run saves the same data.
image_record sky(int width, int height) {
    image_record image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // Values run from 900 to 4899 and look scattered, yet are repeatable: pixel 1 is 900 + 7919 %
    // 4000 = 4819. As 7919 and 4000 share no factor, no value returns within 4000 pixels.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 900 + static_cast<int>((i * 7919) % 4000);
    image.lower_decile = 1000;
    image.upper_decile = 4000;
    return image;
}

// A writer: true when it reports success.
struct writer_case {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

const writer_case writers[] = {
    {"FITS", [](const std::string& path) {
         int status = 0;
         fits_make(sky(300, 300), path, status, false);
         return status == 0;
     }},
    {"JPEG", [](const std::string& path) {
         jpeg_options options;
         options.channels[0] = options.channels[1] = options.channels[2] = JPEG_CHANNEL_T;
         const std::size_t slash = path.rfind('/');
         // The JPEG writer takes folder and name apart, so the path is split after its last slash,
         // which stays with the folder.
         options.folder = path.substr(0, slash + 1);
         const image_record image = sky(300, 300);
         int status = 0;
         jpeg_make(image, image, image, options, path.substr(slash + 1), -999, -999, status);
         return status == 0;
     }},
    {"CSV", [](const std::string& path) {
         csv_file csv(path);
         // The rows come to well over the 2000 bytes that the disk_full case allows, so that limit
         // is reached. Only the result of close is looked at, so a failure in an earlier row has
         // to show there.
         for (int row = 0; row < 2000; ++row) csv.write({"subject " + std::to_string(row), "x,y", "\"quoted\""});
         return csv.close();
     }},
};

enum class fault { disk_full, fifo, folder, write_protected, read_only_folder };

struct fault_case {
    const char* name;
    fault kind;
};

class output_faults : public testing::TestWithParam<std::tuple<writer_case, fault_case>> {
protected:
    temp_folder folder;
    error_recorder errors;
};

std::vector<std::string> folder_entries(const fs::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
    // The log is not counted, so one that appears between two listings is not taken for a
    // leftover. Sorting is needed because a directory iterator promises no order.
    std::erase(names, "tarvelox.log");
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(output_faults, leave_the_old_file_and_say_why) {
    const writer_case& writer = std::get<0>(GetParam());
    const fault_case& f = std::get<1>(GetParam());
    const std::string path = folder.slash() + "out.file";
    const std::string old_content = "the observer's earlier file\n";
    switch (f.kind) {
        case fault::read_only_folder:
        case fault::disk_full:
        case fault::write_protected:
            write_text_file(path, old_content);
            // Renaming over a file needs write permission on the folder, not on the file, so a
            // writer that swaps in a temporary file has to respect this mode by its own check.
            if (f.kind == fault::write_protected) ::chmod(path.c_str(), 0444);
            // Done after the old file is written, since nothing can be created in the folder from
            // here on.
            if (f.kind == fault::read_only_folder) ::chmod(folder.path().c_str(), 0555);
            break;
        case fault::fifo:
            // Nothing reads from this FIFO, so an ordinary blocking open for writing would wait
            // for ever.
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case fault::folder:
            fs::create_directory(path);
            break;
    }
    // Listed after the fault is set up, so the target itself belongs to the expected entries.
    const std::vector<std::string> before = folder_entries(folder.path());
    // Starts as true, so the check below passes only if the writer itself returned false.
    bool written = true;
    if (f.kind == fault::disk_full) {
        // A cap on file size stands in for a full disk. It is confined to this block, so the
        // checks afterwards run without it.
        file_size_limit limit(2000);
        written = writer.write(path);
    } else if (f.kind == fault::read_only_folder) {
        // The superuser writes into any folder: this thread gives that up.
        permission_checks checked;
        // Without the override given up, the write could succeed and the case would test nothing.
        // The folder is made writable again before skipping, so that its contents can be deleted.
        if (!checked.obeyed()) {
            ::chmod(folder.path().c_str(), 0755);
            GTEST_SKIP() << "this thread cannot give up the superuser's permission override";
        }
        written = writer.write(path);
    } else {
        written = writer.write(path);  // a FIFO must not block
    }
    EXPECT_FALSE(written);
    // Entries can be removed only from a writable folder, so the mode is restored before the
    // fixture cleans up.
    if (f.kind == fault::read_only_folder) ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(folder_entries(folder.path()), before) << "a temporary file was left";
    if (f.kind == fault::disk_full || f.kind == fault::write_protected || f.kind == fault::read_only_folder) {
        EXPECT_EQ(read_text_file(path), old_content);
    }
    if (f.kind == fault::fifo) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // A writer that renamed its result over the FIFO would have left a regular file here.
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
    }
    if (f.kind == fault::folder) {
        EXPECT_TRUE(fs::is_directory(path));
    }
    // The name is a char pointer, so it is made a string to compare text and not addresses. The
    // FITS and JPEG writers must raise exactly one error each; the CSV writer reports through its
    // return value.
    if (std::string(writer.name) != "CSV") {
        EXPECT_EQ(errors.messages().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    writers, output_faults,
    testing::Combine(testing::ValuesIn(writers),
                     testing::Values(fault_case{"disk_full", fault::disk_full}, fault_case{"fifo", fault::fifo},
                                     fault_case{"folder", fault::folder},
                                     fault_case{"write_protected", fault::write_protected},
                                     fault_case{"read_only_folder", fault::read_only_folder})),
    [](const testing::TestParamInfo<std::tuple<writer_case, fault_case>>& info) {
        // Gives names such as FITS_disk_full, using only the letters, digits and underscores that
        // GoogleTest accepts.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Written through a link, the file the link names is replaced and the link
// stays a link; a new file gets the usual permissions.
TEST(output_targets, a_link_stays_a_link_and_a_new_file_is_readable) {
    temp_folder folder;
    const std::string real = folder.slash() + "real.fits";
    write_text_file(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, folder.path() / "link.fits");
    int status = 0;
    fits_make(sky(8, 8), folder.slash() + "link.fits", status, false);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.fits"));
    // A FITS file is made of 2880-byte blocks, so even an 8 x 8 picture exceeds 2000 bytes, while
    // the old content had three.
    EXPECT_GT(fs::file_size(real), 2000u);
    // The replacement keeps the 0640 of the file it replaces, not the default mode of a new file.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));

    fits_make(sky(8, 8), folder.slash() + "new.fits", status, false);
    ASSERT_EQ(status, 0);
    const fs::perms perms = fs::status(folder.path() / "new.fits").permissions();
    // Only the owner's bits are checked, because those for group and others depend on the umask of
    // the run.
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
