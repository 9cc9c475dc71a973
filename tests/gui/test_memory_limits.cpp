// SPDX-License-Identifier: GPL-3.0-or-later
// The window survives running out of memory: an alignment, a load or a
// render that cannot get its memory ends with a reason on screen or in the
// log, and the window goes on; once memory is there again the same actions
// work.
//
// Memory runs out through this program's own allocator (allocation_failures.h)
// rather than an address-space limit (setrlimit): the sanitizer build
// reserves terabytes of address space, so a limit would fail it at random
// places, while a failing operator new picks the step and works in every
// build.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include "allocation_failures.h"
#include "star_field/star_field.h"
#include "support/temp_folder.h"
#include "support/star_field_pair.h"
#include "viewer/display.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"
#include "window_fixture.h"

// While set, the window's pictures cannot be had: gdk_image_new is replaced
// in this program by one that answers null, as GDK does when it gets no
// memory for the picture.
std::atomic<bool> pictures_refused{false};

extern "C" GdkImage* gdk_image_new(GdkImageType type, GdkVisual* visual, gint width, gint height) {
    using real_type = GdkImage* (*)(GdkImageType, GdkVisual*, gint, gint);
    static const auto real = reinterpret_cast<real_type>(dlsym(RTLD_NEXT, "gdk_image_new"));
    if (pictures_refused) return nullptr;
    return real(type, visual, width, height);
}

// While set, no thread can be started, as when there is no memory for its
// stack: pthread_create is replaced in this program by one that fails.
std::atomic<bool> threads_refused{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    using real_type = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<real_type>(dlsym(RTLD_NEXT, "pthread_create"));
    if (threads_refused) return EAGAIN;
    return real(thread, attributes, start, argument);
}

namespace {

namespace failures = allocation_failures;

// The image-sized allocations of an alignment; the render's table is one too.
constexpr std::size_t LARGE = 64 * 1024;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string label_text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

class memory_limits : public real_window_test {
protected:
    void SetUp() override { start_window(folder.slash(), folder.slash()); }
    void TearDown() override {
        failures::lift();
        pictures_refused = false;
        threads_refused = false;
        real_window_test::TearDown();
    }

    // A template and a subject of one star field that align, as
    // <prefix>t.fits and <prefix>s.fits.
    void write_star_pair(const std::string& prefix, int size) {
        star_field_params params;
        params.width = params.height = size;
        params.star_count = 80;
        params.object = "NGC1";
        star_field_subject_params subject;
        subject.x_offset = 6.5;
        subject.y_offset = -3.0;
        ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / (prefix + "t.fits")).string(),
                                        (folder.path() / (prefix + "s.fits")).string()),
                  0);
    }

    // Reads the subject again, so that the next click on "(A)ligned T."
    // aligns anew.
    void reload_subject() {
        click("(S)ubject");
        load(SUBJECT_SLOT, "s.fits");
    }

    void load(int slot, const std::string& name) {
        set_slot_filename(app.viewer, slot, name);
        load_slot(app, slot, load_reporting::dialogs);
        viewer_settle(app);
    }

    // From another slot than the aligned one, which would align at once.
    void load_pair(const std::string& prefix) {
        click("(S)ubject");
        load(TEMPLATE_SLOT, prefix + "t.fits");
        load(SUBJECT_SLOT, prefix + "s.fits");
    }

    std::string log_text() const { return read_text_file(folder.path() / "tarvelox.log"); }

    // The aligned slot is on show, empty, and both it and the status line
    // say that memory ran out.
    void expect_alignment_failed_for_memory() {
        EXPECT_EQ(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
        EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
        EXPECT_EQ(app.viewer.viewer_busy, 0);
        EXPECT_FALSE(app.viewer.aligning);
        EXPECT_NE(app.viewer.aligned_missing_reason.find("memory"), std::string::npos)
            << app.viewer.aligned_missing_reason;
        EXPECT_NE(label_text(app.window.filename_label).find("No aligned template: "), std::string::npos);
        EXPECT_NE(status_line_text(app.window).find("memory"), std::string::npos) << status_line_text(app.window);
    }

    void expect_aligned() {
        ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr) << status_line_text(app.window);
        EXPECT_EQ(status_line_text(app.window).rfind("Aligned: ", 0), 0u) << status_line_text(app.window);
        EXPECT_NE(app.viewer.slot_image[RESULT_SLOT], nullptr);  // the difference
        EXPECT_EQ(app.viewer.viewer_busy, 0);
    }
};

// Every pixel of slot n's picture is black.
bool picture_is_black(const tarvelox_app& app, int n) {
    GdkImage* picture = app.window.display_images[n];
    const auto black = static_cast<guint32>(gdk_rgb_xpixel_from_rgb(0));
    for (int y = 0; y < picture->height; ++y) {
        for (int x = 0; x < picture->width; ++x) {
            if (gdk_image_get_pixel(picture, x, y) != black) return false;
        }
    }
    return true;
}

// A pair too large for the memory left fails with the reason, while a small
// pair aligns under the same limit, and the large one once it is lifted.
TEST_F(memory_limits, a_pair_too_large_for_the_memory_left_fails_and_smaller_work_goes_on) {
    write_star_pair("large_", 1024);
    write_star_pair("small_", 200);
    load_pair("large_");
    // Room for the worker's copies of the pair (the alignment reads the
    // subject's copy and keeps it for the blink's match), not for the
    // alignment.
    failures::limit_growth(LARGE, 2 * 1024 * 1024 * 4 + 1024 * 1024);
    click("(A)ligned T.");
    EXPECT_GT(failures::refused_allocations(), 0);
    expect_alignment_failed_for_memory();
    EXPECT_NE(log_text().find("Not enough memory to align the images"), std::string::npos);

    load_pair("small_");
    click("(A)ligned T.");
    expect_aligned();

    failures::lift();
    load_pair("large_");
    click("(A)ligned T.");
    expect_aligned();
}

// Memory runs out at each image-sized allocation of an alignment in turn,
// from the worker's copies of the pair through the star search, the
// resampling and the blink products to the pictures, and stays short to
// the end of the click. The window goes on each time, says what it could
// not make, and aligns the pair as before once memory is back.
TEST_F(memory_limits, memory_running_out_at_any_step_of_an_alignment_leaves_the_window_working) {
    write_star_pair("", 300);
    load_pair("");
    failures::count_from_now(LARGE);
    click("(A)ligned T.");
    const std::int64_t steps = failures::large_allocations();
    failures::lift();
    expect_aligned();
    ASSERT_GT(steps, 5);
    const std::vector<std::int32_t> aligned = app.viewer.slot_image[ALIGNED_SLOT]->pixels;

    int alignments_failed = 0;
    int blink_products_lost = 0;
    int pictures_lost = 0;
    for (std::int64_t step = 1; step <= steps; ++step) {
        SCOPED_TRACE("large allocation " + std::to_string(step) + " of " + std::to_string(steps));
        reload_subject();
        const std::size_t drawn_black_before = count_of(log_text(), "Not enough memory to draw");
        failures::fail_from(LARGE, step);
        click("(A)ligned T.");
        failures::lift();
        EXPECT_GT(failures::refused_allocations(), 0);
        EXPECT_EQ(app.viewer.viewer_busy, 0);
        if (app.viewer.slot_image[ALIGNED_SLOT] == nullptr) {
            ++alignments_failed;
            expect_alignment_failed_for_memory();
        } else {
            EXPECT_TRUE(app.viewer.slot_image[ALIGNED_SLOT]->pixels == aligned);
            if (app.viewer.slot_image[RESULT_SLOT] == nullptr) {
                ++blink_products_lost;
                EXPECT_NE(status_line_text(app.window).find("Brightness not matched: not enough memory."),
                          std::string::npos)
                    << status_line_text(app.window);
            }
        }
        if (count_of(log_text(), "Not enough memory to draw") > drawn_black_before) ++pictures_lost;

        reload_subject();
        click("(A)ligned T.");
        expect_aligned();
        if (app.viewer.slot_image[ALIGNED_SLOT] != nullptr) {
            EXPECT_TRUE(app.viewer.slot_image[ALIGNED_SLOT]->pixels == aligned);
        }
    }
    // The sweep reached every stage.
    EXPECT_GT(alignments_failed, 0);
    EXPECT_GT(blink_products_lost, 0);
    EXPECT_GT(pictures_lost, 0);
}

// A load that cannot get its memory leaves the slot empty and says so; the
// file loads once memory is back.
TEST_F(memory_limits, a_load_short_of_memory_says_so_and_the_next_load_works) {
    write_star_pair("", 300);
    load(TEMPLATE_SLOT, "t.fits");
    failures::fail_from(LARGE, 1);
    load(SUBJECT_SLOT, "s.fits");
    failures::lift();
    EXPECT_EQ(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    EXPECT_NE(status_line_text(app.window).find("could not read the subject s.fits"), std::string::npos);
    EXPECT_NE(status_line_text(app.window).find("memory"), std::string::npos) << status_line_text(app.window);

    load(SUBJECT_SLOT, "s.fits");
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);
    click("(A)ligned T.");
    expect_aligned();
}

// A look-ahead that could not read the next pair for want of memory leaves
// no failure behind: when the user gets there, the files are read again.
TEST_F(memory_limits, a_look_ahead_short_of_memory_is_read_again_when_the_user_gets_there) {
    write_star_pair("", 300);
    failures::fail_from(LARGE, 1);
    viewer_look_ahead(app, "t.fits", "s.fits");
    viewer_settle(app);
    failures::lift();
    load_pair("");
    ASSERT_NE(app.viewer.slot_image[TEMPLATE_SLOT], nullptr) << status_line_text(app.window);
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr) << status_line_text(app.window);
    click("(A)ligned T.");
    expect_aligned();
}

// A render short of memory at any of its allocations (the grey-level table,
// the column and row spans, a block's sums) leaves the picture black, not
// half drawn, with one line in the log; the next render draws it.
TEST_F(memory_limits, a_render_short_of_memory_leaves_the_picture_black_and_the_next_one_draws) {
    write_star_pair("", 300);
    load(SUBJECT_SLOT, "s.fits");
    click("(S)ubject");
    const std::size_t row_bytes =
        static_cast<std::size_t>(app.window.display_images[SUBJECT_SLOT]->width) * sizeof(int);
    failures::count_from_now(row_bytes);
    gui_imagedisplay(app, SUBJECT_SLOT);
    const std::int64_t steps = failures::large_allocations();
    failures::lift();
    ASSERT_GT(steps, 3);
    ASSERT_FALSE(picture_is_black(app, SUBJECT_SLOT));

    for (std::int64_t step = 1; step <= steps; ++step) {
        SCOPED_TRACE("allocation " + std::to_string(step) + " of " + std::to_string(steps));
        const std::size_t before = count_of(log_text(), "Not enough memory to draw");
        failures::fail_from(row_bytes, step);
        gui_imagedisplay(app, SUBJECT_SLOT);
        failures::lift();
        ASSERT_GT(failures::refused_allocations(), 0);
        EXPECT_TRUE(picture_is_black(app, SUBJECT_SLOT));
        EXPECT_EQ(count_of(log_text(), "Not enough memory to draw"), before + 1);
        // The window draws the black picture when it is exposed.
        gtk_widget_queue_draw(app.window.image_view);
        while (gtk_events_pending()) gtk_main_iteration();

        gui_imagedisplay(app, SUBJECT_SLOT);
        EXPECT_FALSE(picture_is_black(app, SUBJECT_SLOT));
    }
}

// No memory for a picture: nothing is drawn, one line goes to the log, the
// window is exposed as usual, and the picture comes with the next render.
TEST_F(memory_limits, a_picture_that_cannot_be_made_is_logged_and_made_by_the_next_render) {
    write_star_pair("", 300);
    load(SUBJECT_SLOT, "s.fits");
    click("(S)ubject");
    display_images_release(app.window);
    pictures_refused = true;
    gui_imagedisplay(app, SUBJECT_SLOT);
    EXPECT_EQ(app.window.display_images[SUBJECT_SLOT], nullptr);
    EXPECT_EQ(count_of(log_text(), "Not enough memory for the "), 1u);
    gtk_widget_queue_draw(app.window.image_view);
    while (gtk_events_pending()) gtk_main_iteration();

    pictures_refused = false;
    gui_imagedisplay(app, SUBJECT_SLOT);
    ASSERT_NE(app.window.display_images[SUBJECT_SLOT], nullptr);
    EXPECT_FALSE(picture_is_black(app, SUBJECT_SLOT));
}

// No thread to be had for the window's worker: the alignment the user asked
// for runs on the window's own thread and is shown as usual, and the
// look-ahead is left for when the user gets there.
TEST_F(memory_limits, with_no_thread_to_be_had_the_alignment_runs_on_the_window_thread) {
    write_star_pair("", 300);
    load_pair("");
    threads_refused = true;
    click("(A)ligned T.");
    threads_refused = false;
    expect_aligned();
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);

    threads_refused = true;
    viewer_look_ahead(app, "t.fits", "s.fits");
    viewer_settle(app);
    threads_refused = false;
    EXPECT_EQ(viewer_prepared_subject(app.viewer), "");
}

}  // namespace
