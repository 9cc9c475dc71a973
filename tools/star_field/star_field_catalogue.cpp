// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/star_field_catalogue.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "star_field/star_field_output.h"

// Turns a generated image's truth into CSV rows, building the text in a partial file that takes
// the place of path only once it is complete. The results of the single prints are not tested:
// stdio keeps an error flag on the stream, so one flush and one look at that flag after the last
// row cover them together. Closing comes before the commit, because closing can still fail. A
// failed write or close removes the partial file and leaves path alone.
void star_field_write_catalogue(const star_field_image& image, const char* path, int& status) {
    const char* operation = "star_field_write_catalogue";
    if (path == nullptr || *path == '\0') {
        gui_error(format_message("%s: no file name given.\n", operation));
        status = 1;
        return;
    }
    std::string partial;
    FILE* file = star_field_open_partial(path, partial);
    if (file == nullptr) {
        gui_error(format_message("%s: cannot create %s (%s).\n", operation, path, std::strerror(errno)));
        status = 1;
        return;
    }
    const star_field_orientation& o = image.orientation;
    std::fprintf(file, "# %s %dx%d OBJECT=%s DATE-OBS=%s seed=%llu noise_seed=%llu fwhm=%.6g sky=%.6g\n",
                 image.is_subject ? "subject" : "template", image.width, image.height, image.object.c_str(),
                 image.date_obs.c_str(), static_cast<unsigned long long>(image.seed),
                 static_cast<unsigned long long>(image.noise_seed), image.fwhm, image.sky_level);
    // Mirror and scale only when they are not the plain ones, so that plain
    // catalogues keep their form.
    std::fprintf(file, "# orientation X=%.9g Y=%.9g theta=%.12g", o.x_offset, o.y_offset, o.rotation);
    if (o.mirrored) std::fputs(" mirrored=1", file);
    if (o.scale != 1.0) std::fprintf(file, " scale=%.12g", o.scale);
    std::fputs("\n", file);
    std::fputs("kind,id,x,y,template_x,template_y,peak,flux\n", file);
    for (const star_field_star& s : image.stars) {
        std::fprintf(file, "star,%lld,%.6f,%.6f,%.6f,%.6f,%.6g,%.6g\n", static_cast<long long>(s.id), s.x, s.y,
                     s.template_x, s.template_y, s.peak, s.flux);
    }
    // The image keeps only the galaxy's centre in its own frame, so the template position is
    // worked out here from the orientation; star rows carry both positions already.
    if (image.galaxy) {
        const star_field_point t = star_field_to_template(o, image.galaxy->x, image.galaxy->y);
        std::fprintf(file, "galaxy,,%.6f,%.6f,%.6f,%.6f,,\n", image.galaxy->x, image.galaxy->y, t.x, t.y);
    }
    if (image.supernova) {
        const star_field_star& s = *image.supernova;
        std::fprintf(file, "supernova,,%.6f,%.6f,%.6f,%.6f,%.6g,%.6g\n", s.x, s.y, s.template_x, s.template_y,
                     s.peak, s.flux);
    }
    // A hot pixel belongs to the detector and not to the sky, so its template columns stay empty.
    // Its amplitude goes in the peak column, and the trailing comma keeps the row at the header's
    // eight fields.
    for (const star_field_hot_pixel& h : image.hot_pixels) {
        std::fprintf(file, "hot_pixel,,%d,%d,,,%.6g,\n", h.x, h.y, h.amplitude);
    }
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    const int saved_errno = errno;
    // fclose stands first in the condition so that the stream is closed even when the write has
    // already failed.
    if (std::fclose(file) != 0 || !written) {
        gui_error(format_message("%s: cannot write %s (%s).\n", operation, path, std::strerror(saved_errno)));
        unlink(partial.c_str());
        status = 1;
        return;
    }
    if (!star_field_commit_partial(partial, path)) {
        gui_error(format_message("%s: cannot replace %s (%s).\n", operation, path, std::strerror(errno)));
        status = 1;
    }
}
