// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering speed of the viewer: one 4096 x 4096 slot under each stretch at
// fit, the render at 1:1 and 8:1, and the time from load_slot of a
// 4096 x 4096 file to its picture.
// Needs an X display (run under xvfb-run -a).
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "image/display_transform.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "viewer/display.h"
#include "viewer/display_controls.h"
#include "viewer/slots.h"
#include "viewer/view.h"

namespace {

// Reads the steady clock, so a change of the system time during a run cannot distort a figure.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // gtk_init_check returns false where gtk_init would end the program, which leaves room for the
    // hint below. It also takes GTK's own options out of argv, so argv[1] is read only afterwards.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_render: no X display (run under xvfb-run -a)\n");
        return 1;
    }
    const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarvelox-bench-render";
    std::filesystem::create_directories(folder);
    // The relative name given to fopen below resolves against this folder.
    std::filesystem::current_path(folder);
    FILE* config = std::fopen("tarvelox.config", "w");
    std::fputs(canonical_config_text(folder.string() + "/", folder.string() + "/").c_str(), config);
    std::fclose(config);

    star_field_params params;
    params.width = params.height = size;
    // One star per 4000 pixels, in integer division: 4096 x 4096 gives 4194 stars.
    params.star_count = size * size / 4000;
    star_field_galaxy galaxy;
    // Dividing by 2.0 keeps the half for an odd size: 4097 gives 2048.5.
    galaxy.x = galaxy.y = size / 2.0;
    params.galaxy = galaxy;
    int status = 0;
    star_field_image_ptr field = star_field_make_template(params, status);
    star_field_write_fits(*field, (folder / "field.fits").c_str(), 16, status);
    if (status != 0) return 1;

    tarvelox_app app;
    start_up(app);
    TARVELOX_FITS_VERBOSE = 0;
    std::printf("image %d x %d\n", size, size);
    auto start = std::chrono::steady_clock::now();
    set_slot_filename(app.viewer, SUBJECT_SLOT, "field.fits");
    load_slot(app, SUBJECT_SLOT, load_reporting::status_line);
    std::printf("load_slot to picture (import, seeing, comb, render): %.3f s\n", seconds_since(start));

    const struct {
        int type;
        const char* name;
    } stretches[] = {{TRANSFORM_LINEAR, "Linear"}, {TRANSFORM_LOG, "Log"}, {TRANSFORM_GAMMA, "Gamma"}};
    // Takes the shortest of five renders, since other load on the machine can only lengthen a
    // round. It renders with whatever stretch and zoom app holds at the call, so callers set those
    // first.
    auto best_render_ms = [&app] {
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto begin = std::chrono::steady_clock::now();
            gui_imagedisplay(app, SUBJECT_SLOT);
            double elapsed = seconds_since(begin);
            if (elapsed < best) best = elapsed;
        }
        return best * 1000.0;
    };
    const view_geometry area = view_now(app);
    std::printf("image area %d x %d, fit zoom %.4f\n", area.area_width, area.area_height, area.zoom);
    for (const auto& stretch : stretches) {
        app.display.transform_type = stretch.type;
        std::printf("render one slot at fit, %-6s best of 5: %.1f ms\n", stretch.name, best_render_ms());
    }
    // The loop above ends on Gamma; the figures below are labelled Linear.
    app.display.transform_type = TRANSFORM_LINEAR;
    // The view is only ever zoomed in, so the targets must rise. The zoom printed is the one
    // reached, which may lie above the target.
    for (double zoom : {1.0, 8.0}) {
        while (view_now(app).zoom < zoom) view_zoom_in(app);
        std::printf("render one slot at %g:1, Linear best of 5: %.1f ms\n", view_now(app).zoom, best_render_ms());
    }
    // Step out of the folder before it is deleted.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
