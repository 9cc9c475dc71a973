// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment run gives the same result with any number of threads, and
// whether the caller hands the subject over or keeps it: the aligned
// pixels, the fitted orientation, the statistics and the warnings, bit for
// bit and in the same order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/alignment_run.h"
#include "core/config.h"
#include "core/log.h"
#include "image/import.h"
#include "platform/parallel_blocks.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/configured_settings.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct pair_case {
    const char* name;
    int width, height;  // not multiples of the row and pixel blocks
    double x_offset, y_offset, rotation_degrees;
};

// What one run gives, for comparison between thread counts.
struct run_result {
    image_ptr aligned;
    orientation fit;
    alignment_quality quality;
    std::string warnings;  // the lines of the log that warn, in order
};

class parallel_alignment : public testing::TestWithParam<pair_case> {
protected:
    void SetUp() override {
        config_reset();
        write_text_file(folder.path() / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
        here = std::make_unique<working_folder>(folder.path());
    }
    void TearDown() override {
        here.reset();
        config_reset();
        set_thread_count(1);
    }

    // A template with a blank patch (zero is not a valid pixel value) and a
    // patch of alternating darkest and brightest pixels, over which the
    // resampling's cubic overshoots the valid range.
    void make_pair(const pair_case& c) {
        star_field_params params;
        params.width = c.width;
        params.height = c.height;
        params.seed = 11;
        params.star_count = 300;
        star_field_subject_params subject_params;
        subject_params.x_offset = c.x_offset;
        subject_params.y_offset = c.y_offset;
        subject_params.rotation = c.rotation_degrees * PI / 180.0;
        int status = 0;
        star_field_image_ptr template_field = star_field_make_template(params, status);
        star_field_image_ptr subject_field = star_field_make_subject(params, subject_params, status);
        ASSERT_EQ(status, 0);
        for (int y = c.height / 3; y < c.height / 3 + 40; ++y) {
            for (int x = c.width / 2; x < c.width / 2 + 25; ++x) {
                template_field->pixels[static_cast<std::size_t>(y) * c.width + x] = 0;
            }
        }
        for (int y = 2 * c.height / 3; y < 2 * c.height / 3 + 30; ++y) {
            for (int x = c.width / 4; x < c.width / 4 + 30; ++x) {
                template_field->pixels[static_cast<std::size_t>(y) * c.width + x] = (x + y) % 2 ? 65535 : 1;
            }
        }
        star_field_write_fits(*template_field, (folder.path() / "template.fits").c_str(), 16, status);
        star_field_write_fits(*subject_field, (folder.path() / "subject.fits").c_str(), 16, status);
        ASSERT_EQ(status, 0);
    }

    run_result run(int threads) {
        set_thread_count(threads);
        log_close_for_tests();
        run_result result;
        int status = 0;
        result.aligned = alignment_run("template.fits", "subject.fits", status, &result.fit, &result.quality);
        EXPECT_EQ(status, 0) << threads << " threads";
        std::istringstream log(read_text_file(folder.path() / "tarvelox.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.find("WARNING") != std::string::npos) result.warnings += line + "\n";
        }
        return result;
    }

    temp_folder folder;
    std::unique_ptr<working_folder> here;
};

TEST_P(parallel_alignment, gives_the_one_thread_result_bit_for_bit) {
    const pair_case& c = GetParam();
    make_pair(c);
    const run_result one = run(1);
    ASSERT_NE(one.aligned, nullptr);
    // The case must exercise what could go out of order or be miscounted:
    // the resampling's clamped pixels, and blank pixels among the values.
    EXPECT_NE(one.warnings.find("pixels clamped to the valid range"), std::string::npos);
    int blanks = 0;
    for (std::int32_t pixel : one.aligned->pixels) blanks += pixel == BLANK_VALUE;
    EXPECT_GT(blanks, 1000);

    for (const int threads : {2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const run_result many = run(threads);
        ASSERT_NE(many.aligned, nullptr);
        EXPECT_EQ(many.fit.x_offset, one.fit.x_offset);
        EXPECT_EQ(many.fit.y_offset, one.fit.y_offset);
        EXPECT_EQ(many.fit.rotation, one.fit.rotation);
        EXPECT_EQ(many.fit.mirrored, one.fit.mirrored);
        EXPECT_EQ(many.quality.matches, one.quality.matches);
        EXPECT_EQ(many.quality.confirmed, one.quality.confirmed);
        EXPECT_EQ(many.quality.compared, one.quality.compared);
        EXPECT_EQ(many.quality.rms, one.quality.rms);
        EXPECT_EQ(many.aligned->width, one.aligned->width);
        EXPECT_EQ(many.aligned->height, one.aligned->height);
        EXPECT_TRUE(many.aligned->pixels == one.aligned->pixels);
        EXPECT_EQ(many.aligned->minimum, one.aligned->minimum);
        EXPECT_EQ(many.aligned->maximum, one.aligned->maximum);
        EXPECT_EQ(many.aligned->lower_decile, one.aligned->lower_decile);
        EXPECT_EQ(many.aligned->upper_decile, one.aligned->upper_decile);
        EXPECT_EQ(many.aligned->mean_excess, one.aligned->mean_excess);
        EXPECT_EQ(many.warnings, one.warnings);
    }
}

// The alignment of images in memory, several pairs side by side on threads
// that each capture their messages, gives what the run on the files gave,
// and writes nothing to the log while it runs.
TEST_P(parallel_alignment, images_aligned_side_by_side_give_the_run_result) {
    make_pair(GetParam());
    set_thread_count(4);
    const run_result reference = run(4);
    ASSERT_NE(reference.aligned, nullptr);
    const tarvelox_settings configured = configured_settings();
    const import_settings reading = import_settings_of(configured);
    const image_ptr template_image = import_fits("template.fits", reading);
    const image_ptr subject_image = import_fits("subject.fits", reading);
    ASSERT_NE(subject_image, nullptr);
    const std::string log_before = read_text_file(folder.path() / "tarvelox.log");

    const alignment_settings settings = alignment_settings_of(configured);
    constexpr int PAIRS = 3;
    alignment_outcome outcomes[PAIRS];
    std::vector<logged_message> messages[PAIRS];
    std::vector<std::thread> threads;
    for (int p = 0; p < PAIRS; ++p) {
        threads.emplace_back([&, p] {
            log_capture capture(messages[p]);
            outcomes[p] = alignment_run_pair(std::make_unique<image_record>(*template_image), "template.fits",
                                             std::make_unique<image_record>(*subject_image), "subject.fits",
                                             reading, settings);
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), log_before);
    for (int p = 0; p < PAIRS; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        ASSERT_EQ(outcomes[p].status, 0);
        EXPECT_EQ(outcomes[p].fit.x_offset, reference.fit.x_offset);
        EXPECT_EQ(outcomes[p].fit.y_offset, reference.fit.y_offset);
        EXPECT_EQ(outcomes[p].fit.rotation, reference.fit.rotation);
        EXPECT_EQ(outcomes[p].quality.confirmed, reference.quality.confirmed);
        EXPECT_EQ(outcomes[p].quality.rms, reference.quality.rms);
        EXPECT_TRUE(outcomes[p].aligned->pixels == reference.aligned->pixels);
        EXPECT_EQ(outcomes[p].aligned->mean_excess, reference.aligned->mean_excess);
        std::string warnings, text;
        for (const logged_message& message : messages[p]) {
            EXPECT_FALSE(message.error) << message.text;
            text += message.text;
            if (message.text.find("WARNING") != std::string::npos) warnings += message.text;
        }
        EXPECT_EQ(warnings, reference.warnings);
        EXPECT_NE(text.find("TARVELOX-ALIGN"), std::string::npos);
        EXPECT_NE(text.find("] Finishing"), std::string::npos);
    }
    // The caller's images are left as they were.
    EXPECT_TRUE(template_image->pixels == import_fits("template.fits", reading)->pixels);
}

// A caller that keeps the subject gets the outcome and the messages of one
// that hands it over, with the comb on and off, and its subject back as it
// was: hot pixels that the comb blanks are still there.
TEST_P(parallel_alignment, keeping_the_subject_gives_the_same_outcome_and_leaves_it_as_it_was) {
    make_pair(GetParam());
    const tarvelox_settings configured = configured_settings();
    const image_ptr template_image = import_fits("template.fits", import_settings_of(configured));
    const image_ptr subject_image = import_fits("subject.fits", import_settings_of(configured));
    ASSERT_NE(template_image, nullptr);
    ASSERT_NE(subject_image, nullptr);
    for (int k = 1; k <= 12; ++k) subject_image->at(k * subject_image->width / 13, k * subject_image->height / 13) = 60000;
    const std::vector<std::int32_t> subject_pixels = subject_image->pixels;

    for (const bool comb : {false, true}) {
        SCOPED_TRACE(comb ? "comb on" : "comb off");
        alignment_settings settings = alignment_settings_of(configured);
        settings.comb_hotpixels = comb;
        settings.list_sources = true;
        settings.verbose = false;  // its lines carry the time
        std::vector<logged_message> handed_messages, kept_messages;
        alignment_outcome handed, kept;
        {
            log_capture capture(handed_messages);
            handed = align_images(*template_image, *subject_image, settings);
        }
        {
            log_capture capture(kept_messages);
            kept = align_images_keeping_subject(*template_image, *subject_image, settings);
        }
        ASSERT_EQ(handed.status, 0);
        ASSERT_EQ(kept.status, 0);
        EXPECT_EQ(kept.fit.x_offset, handed.fit.x_offset);
        EXPECT_EQ(kept.fit.y_offset, handed.fit.y_offset);
        EXPECT_EQ(kept.fit.rotation, handed.fit.rotation);
        EXPECT_EQ(kept.quality.confirmed, handed.quality.confirmed);
        EXPECT_EQ(kept.quality.rms, handed.quality.rms);
        EXPECT_EQ(kept.subject_stars.stars.size(), handed.subject_stars.stars.size());
        EXPECT_EQ(kept.aligned->width, handed.aligned->width);
        EXPECT_TRUE(kept.aligned->pixels == handed.aligned->pixels);
        EXPECT_EQ(kept.aligned->mean_excess, handed.aligned->mean_excess);
        ASSERT_EQ(kept_messages.size(), handed_messages.size());
        for (std::size_t m = 0; m < kept_messages.size(); ++m) {
            EXPECT_EQ(kept_messages[m].text, handed_messages[m].text);
            EXPECT_EQ(kept_messages[m].error, handed_messages[m].error);
        }
        EXPECT_TRUE(subject_image->pixels == subject_pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(sizes, parallel_alignment,
                         testing::Values(pair_case{"small", 517, 389, 12.6, -7.3, 1.5},
                                         pair_case{"wide", 1100, 731, -33.1, 21.4, -4.0},
                                         pair_case{"square", 1024, 1024, 5.25, 40.5, 0.5}),
                         [](const testing::TestParamInfo<pair_case>& info) { return std::string(info.param.name); });

}  // namespace
