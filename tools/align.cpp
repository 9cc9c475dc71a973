// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-align: the alignment engine from the command line, for scripts,
// pipelines and benchmarks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program_answers.h"
#include "image/fits_export.h"
#include "platform/output_guard.h"
#include "platform/partial_files.h"

namespace {

// Runs one alignment from the command line and prints its result as two lines of text that a
// script can parse. The configuration is first read quietly, just to find the folders and to check
// OUTPUT. The alignment then runs, the aligned template is written if OUTPUT was named, and the
// quality and orientation lines come last. A failure on the way returns before those two lines, so
// their presence means that the steps before them succeeded.
const char* const USAGE =
    "Usage: tarvelox-align TEMPLATE SUBJECT [OUTPUT]\n"
    "Aligns the template image to the subject image and prints the fitted orientation.\n"
    "Run it in a folder that holds tarvelox.config. TEMPLATE and SUBJECT are FITS file\n"
    "names relative to the configuration's FITS_PATH, as the viewer names them.\n"
    "Progress and errors go to the console and to tarvelox.log in this folder.\n"
    "\n"
    "On success the last two lines printed are\n"
    "  quality matches=N confirmed=M of K rms=R scale=S model=MODEL\n"
    "  orientation x_offset=X y_offset=Y rotation=THETA\n"
    "N triangle matches were found; M of the K stars that both images could show\n"
    "land on a star of the other image, with an rms distance of R pixels. MODEL is\n"
    "the least the stars need: rigid (S is 1), similarity (a scale S, the template\n"
    "pixels one subject pixel spans), affine or poly2 (affine with second-order\n"
    "terms, for an optical distortion). Where a subject pixel (xs, ys) lies\n"
    "on the template:\n"
    "  xt = S ( xs cos THETA + ys sin THETA) - X\n"
    "  yt = S (-xs sin THETA + ys cos THETA) - Y\n"
    "(THETA in radians). An affine orientation line ends with linear=A,B,C,D, and\n"
    "then xt = A xs + B ys - X, yt = C xs + D ys - Y (THETA and S are its nearest\n"
    "rotation and scale). A poly2 line ends with linear=A,B,C,D\n"
    "quadratic=P,Q,R,U,V,W, and then xt = A xs + B ys - X + P xs^2 + Q xs ys + R ys^2,\n"
    "yt = C xs + D ys - Y + U xs^2 + V xs ys + W ys^2. When the subject is mirrored against the template, the\n"
    "quality line ends with mirrored=1 and xs enters these formulas as -xs.\n"
    "An alignment that too few stars confirm is refused (exit status 1).\n"
    "With OUTPUT, the aligned template is also written as a 16-bit FITS file at\n"
    "JPEG_PATH followed by OUTPUT (blank pixels as 0). OUTPUT is refused (exit\n"
    "status 1, before the alignment) when it would replace TEMPLATE, SUBJECT or\n"
    "another image (FITS or JPEG) under FITS_PATH, or write through a link that\n"
    "leads out of OUTPUT's folder.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 aligned, 1 the alignment (or writing OUTPUT) failed, 2 usage error.\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, it removes the unfinished OUTPUT and ends\n"
    "by that signal.\n";

}  // namespace

int main(int argc, char** argv) {
    // Ended by Ctrl+C, kill or a closed terminal, the tool leaves no
    // half-written file behind.
    remove_partial_files_on_end_signals();
    // Help and version are answered only when they are the sole argument. A negative answer means
    // the argument was neither, and the count check below then treats it as a usage error.
    if (argc == 2) {
        const int answered = answer_help_or_version(argc, argv, "tarvelox-align", USAGE);
        if (answered >= 0) return answered;
    }
    // The count includes the program name: 3 is TEMPLATE and SUBJECT, 4 adds OUTPUT.
    if (argc < 3 || argc > 4) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    int status = 0;
    // Declared outside the try block because the result lines after it still read them.
    orientation fitted{};
    alignment_quality quality;
    try {
        // The output is checked before the alignment spends its time: it must
        // not replace either image, any image under FITS_PATH, or a file a
        // link leads to outside the output's folder.
        // The run reads and reports the configuration itself; this reading
        // finds the folders and the writer's verbosity, quietly.
        tarvelox_settings settings;
        int configured = 0;
        {
            // Must be declared before the capture that refers to it, so that it is destroyed after
            // it. The inner braces end the capture before the check and the alignment have
            // anything to report.
            std::vector<logged_message> quiet;
            log_capture capture(quiet);
            configure(settings, configured);
        }
        if (argc == 4 && configured == 0) {
            // The name is joined as it stands, with no separator added here: "out/" and "a.fits"
            // give "out/a.fits".
            const std::string path = settings.jpeg_path + argv[3];
            output_guard guard;
            guard.images_folder = settings.fits_path;
            guard.observations = {settings.fits_path + argv[1], settings.fits_path + argv[2]};
            // An empty text means that the output may be written; otherwise it is the reason,
            // which goes into the message.
            const std::string refusal = output_refusal(path, guard);
            if (!refusal.empty()) {
                gui_error(format_message("tarvelox-align: %s is not written: %s.\n", path.c_str(), refusal.c_str()));
                return 1;
            }
        }
        image_ptr aligned = alignment_run(argv[1], argv[2], status, &fitted, &quality);
        // A null image and a nonzero status each count as failure. OUTPUT has not been touched at
        // this point.
        if (aligned == nullptr || status != 0) return 1;
        if (argc == 4) {
            // Must be built exactly as the path checked above, or the check would have covered a
            // different file.
            const std::string path = settings.jpeg_path + argv[3];
            int write_status = 0;
            fits_make(*aligned, path.c_str(), write_status, settings.fits_verbose != 0);
            if (write_status != 0) return 1;
        }
    } catch (const std::bad_alloc&) {
        // Short of memory the run ends with a reason, not an abort.
        gui_error("tarvelox-align: not enough memory to align these images. Fatal error.\n");
        return 1;
    }
    // Optional fields are added at the end and only when they apply, so a reader should look for
    // them by name and not count on them.
    gui_log(format_message("quality matches=%d confirmed=%d of %d rms=%.3f scale=%.6f model=%s%s%s\n",
                           quality.matches, quality.confirmed, quality.compared, quality.rms, transform_scale(fitted),
                           transform_model_name(fitted.model), fitted.mirrored ? " mirrored=1" : "",
                           quality.wcs_only ? " wcs=only" : ""));
    // Stays empty for a model without a matrix, and the orientation line then ends after the
    // rotation.
    std::string linear;
    if (has_matrix(fitted.model)) {
        // Row by row, in the order of A, B, C, D in the usage text: xx and xy make xt, yx and yy
        // make yt.
        const linear_part& m = fitted.affine;
        linear = format_message(" linear=%.9f,%.9f,%.9f,%.9f", m.xx, m.xy, m.yx, m.yy);
    }
    if (fitted.model == transform_model::poly2) {
        // Appended after the linear part. The exponent format keeps small coefficients: 2.5e-7
        // prints as 2.500000e-07, where six fixed decimals would give 0.000000.
        const quadratic_part& q = fitted.quadratic;
        linear += format_message(" quadratic=%.6e,%.6e,%.6e,%.6e,%.6e,%.6e", q.x_xx, q.x_xy, q.x_yy, q.y_xx, q.y_xy,
                                 q.y_yy);
    }
    gui_log(format_message("orientation x_offset=%.6f y_offset=%.6f rotation=%.9f%s\n", fitted.x_offset,
                           fitted.y_offset, fitted.rotation, linear.c_str()));
    // The orientation is the result: a script that cannot read it must not
    // take the run for a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // The flush fails if the bytes still buffered cannot be written; the error flag also
        // catches a write that failed earlier. This message goes to standard error, since standard
        // output is what failed.
        std::fprintf(stderr, "tarvelox-align: cannot write the result to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
